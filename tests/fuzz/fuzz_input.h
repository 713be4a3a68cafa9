#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace morix::fuzz {

// The fuzzer's bytes read front to back as values; past the end every value is zero, so any input, the
// empty one included, decodes to something.
class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  template <class T>
  T Take() {
    static_assert(std::is_trivially_copyable_v<T>);
    T value{};
    const size_t n = sizeof(T) < Left() ? sizeof(T) : Left();
    if (n > 0) std::memcpy(&value, data_ + used_, n);
    used_ += n;
    return value;
  }

  // An integer in [lo, hi].
  int32_t Range(int32_t lo, int32_t hi) {
    const auto span = static_cast<uint32_t>(int64_t{hi} - lo + 1);
    return static_cast<int32_t>(lo + static_cast<int64_t>(Take<uint32_t>() % span));
  }

  // A float that is mostly in [lo, hi] and one time in eight is the raw bits of the input: NaN, infinity,
  // huge, tiny and negative values all come through that door.
  float Float(float lo, float hi) {
    if ((Take<uint8_t>() & 7u) == 0) return Take<float>();
    return lo + (hi - lo) * static_cast<float>(Take<uint16_t>()) / 65535.0f;
  }

  // Text up to the next zero byte (or the end), at most `limit` bytes.
  std::string Text(size_t limit) {
    std::string s;
    while (Left() > 0 && s.size() < limit) {
      const char c = static_cast<char>(data_[used_++]);
      if (c == '\0') break;
      s.push_back(c);
    }
    return s;
  }

  size_t Left() const { return size_ - used_; }
  const uint8_t* Rest() const { return data_ + used_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t used_ = 0;
};

}  // namespace morix::fuzz
