#include "large_buffer.h"

#include <limits>

#include "huge_pages.h"

namespace morix {
namespace {

constexpr size_t kCacheLine = 64;
// Below this a block would mostly be padding to a huge page, and small-page faults cost little anyway.
constexpr size_t kHugeBlockBytes = 2 * platform::kHugePageBytes;

}  // namespace

void LargeBufferDeleter::operator()(float* block) const noexcept {
  ::operator delete(block, alignment);
}

LargeFloats AllocateLargeFloats(size_t count) {
  if (count == 0) return {};
  if (count > std::numeric_limits<size_t>::max() / sizeof(float) - platform::kHugePageBytes)
    throw std::bad_alloc();
  size_t bytes = count * sizeof(float);
  const bool huge = bytes >= kHugeBlockBytes;
  const size_t alignment = huge ? platform::kHugePageBytes : kCacheLine;
  if (huge) bytes = (bytes + alignment - 1) / alignment * alignment;
  void* block = ::operator new(bytes, std::align_val_t{alignment});
  if (huge) platform::AdviseHugePages(block, bytes);
  return LargeFloats(static_cast<float*>(block), LargeBufferDeleter{std::align_val_t{alignment}});
}

}  // namespace morix
