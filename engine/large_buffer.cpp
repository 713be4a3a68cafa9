#include "engine/large_buffer.h"

#include <limits>
#include <new>

#include "platform/huge_pages.h"

namespace morix {
namespace {

constexpr size_t kCacheLine = 64;
// Below this a block would mostly be padding to a huge page, and small-page faults cost little anyway.
constexpr size_t kHugeBlockBytes = 2 * platform::kHugePageBytes;

bool IsHuge(size_t bytes) {
  return bytes >= kHugeBlockBytes;
}

size_t AlignmentOf(size_t bytes) {
  return IsHuge(bytes) ? platform::kHugePageBytes : kCacheLine;
}

size_t RoundedSize(size_t bytes) {
  const size_t alignment = AlignmentOf(bytes);
  return (bytes + alignment - 1) / alignment * alignment;
}

}  // namespace

void* AllocateLargeBlock(size_t bytes) {
  if (bytes == 0) return nullptr;
  if (bytes > std::numeric_limits<size_t>::max() - platform::kHugePageBytes) throw std::bad_alloc();
  const size_t rounded = RoundedSize(bytes);
  void* block = ::operator new (rounded, std::align_val_t{AlignmentOf(bytes)});
  if (IsHuge(bytes)) platform::AdviseHugePages(block, rounded);
  return block;
}

void FreeLargeBlock(void* block, size_t bytes) noexcept {
  if (block != nullptr) ::operator delete (block, std::align_val_t{AlignmentOf(bytes)});
}

LargeFloats AllocateLargeFloats(size_t count) {
  if (count == 0) return {};
  if (count > std::numeric_limits<size_t>::max() / sizeof(float)) throw std::bad_alloc();
  const size_t bytes = count * sizeof(float);
  return LargeFloats(static_cast<float*>(AllocateLargeBlock(bytes)), LargeBufferDeleter{bytes});
}

}  // namespace morix
