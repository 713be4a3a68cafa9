#pragma once

// An owned COM interface reference: released when the holder goes or is given another, so that every
// Direct3D and DXGI object is let go on error paths too.

#include <utility>

namespace morix {

template <class T>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() { Reset(); }
  ComRef(ComRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComRef& operator=(ComRef&& other) noexcept {
    if (this != &other) {
      Reset();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For the API's out-parameters: releases the current reference first.
  T** Put() {
    Reset();
    return &p_;
  }
  void Reset() {
    if (p_ != nullptr) {
      std::exchange(p_, nullptr)->Release();
    }
  }

 private:
  T* p_ = nullptr;
};

}  // namespace morix
