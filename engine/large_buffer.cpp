#include "engine/large_buffer.h"

#include <limits>
#include <mutex>
#include <new>
#include <vector>

#include "platform/huge_pages.h"

#if defined(__SANITIZE_ADDRESS__)
#define MORIX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORIX_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(MORIX_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace morix {
namespace {

constexpr size_t kCacheLine = 64;
// Below this a block would mostly be padding to a huge page, and small-page faults cost little anyway.
constexpr size_t kHugeBlockBytes = 2 * platform::kHugePageBytes;
// Room for a 4K frame's working images and planes, with the host's buffers of the GEGL operation.
constexpr size_t kDefaultKeptLimit = size_t{1} << 30;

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

// A kept block is off limits until handed out again: under the address sanitizer, a pass still using a
// buffer it gave back is reported as it would be after a real release.
void MarkKept(void* block, size_t rounded) {
#if defined(MORIX_ADDRESS_SANITIZER)
  ASAN_POISON_MEMORY_REGION(block, rounded);
#else
  (void)block;
  (void)rounded;
#endif
}

void MarkInUse(void* block, size_t rounded) {
#if defined(MORIX_ADDRESS_SANITIZER)
  ASAN_UNPOISON_MEMORY_REGION(block, rounded);
#else
  (void)block;
  (void)rounded;
#endif
}

void Release(void* block) noexcept {
  ::operator delete (block, std::align_val_t{platform::kHugePageBytes});
}

struct KeptBlock {
  void* block;
  size_t rounded;
};

struct KeptBlocks {
  std::mutex mutex;
  std::vector<KeptBlock> blocks;  // reserved up front, so keeping one never allocates
  size_t bytes = 0;
  size_t limit = kDefaultKeptLimit;
};

KeptBlocks& Kept() {
  static KeptBlocks* kept = [] {
    auto* k = new KeptBlocks;  // never destroyed: blocks may come back during static destruction
    k->blocks.reserve(64);
    return k;
  }();
  return *kept;
}

// Releases the kept blocks, the oldest first, until at most `keep` bytes remain. Called locked.
void ReleaseBeyond(KeptBlocks& kept, size_t keep) noexcept {
  size_t n = 0;
  for (; n < kept.blocks.size() && kept.bytes > keep; ++n) {
    const KeptBlock& b = kept.blocks[n];
    MarkInUse(b.block, b.rounded);
    Release(b.block);
    kept.bytes -= b.rounded;
  }
  kept.blocks.erase(kept.blocks.begin(), kept.blocks.begin() + static_cast<std::ptrdiff_t>(n));
}

// A kept block of exactly `rounded` bytes, or null after releasing every kept block.
void* TakeKept(size_t rounded) noexcept {
  KeptBlocks& kept = Kept();
  const std::lock_guard lock(kept.mutex);
  for (size_t i = kept.blocks.size(); i-- > 0;) {
    if (kept.blocks[i].rounded != rounded) continue;
    void* block = kept.blocks[i].block;
    kept.bytes -= rounded;
    kept.blocks.erase(kept.blocks.begin() + static_cast<std::ptrdiff_t>(i));
    MarkInUse(block, rounded);
    return block;
  }
  ReleaseBeyond(kept, 0);
  return nullptr;
}

bool Keep(void* block, size_t rounded) noexcept {
  KeptBlocks& kept = Kept();
  const std::lock_guard lock(kept.mutex);
  if (kept.bytes + rounded > kept.limit || kept.blocks.size() == kept.blocks.capacity()) return false;
  MarkKept(block, rounded);
  kept.blocks.push_back({block, rounded});
  kept.bytes += rounded;
  return true;
}

}  // namespace

void* AllocateLargeBlock(size_t bytes) {
  if (bytes == 0) return nullptr;
  if (bytes > std::numeric_limits<size_t>::max() - platform::kHugePageBytes) throw std::bad_alloc();
  const size_t rounded = RoundedSize(bytes);
  if (IsHuge(bytes)) {
    if (void* block = TakeKept(rounded)) return block;
  }
  void* block = ::operator new (rounded, std::align_val_t{AlignmentOf(bytes)});
  if (IsHuge(bytes)) platform::AdviseHugePages(block, rounded);
  return block;
}

void FreeLargeBlock(void* block, size_t bytes) noexcept {
  if (block == nullptr) return;
  if (IsHuge(bytes) && Keep(block, RoundedSize(bytes))) return;
  ::operator delete (block, std::align_val_t{AlignmentOf(bytes)});
}

size_t KeptLargeBlockBytes() noexcept {
  KeptBlocks& kept = Kept();
  const std::lock_guard lock(kept.mutex);
  return kept.bytes;
}

void ReleaseKeptLargeBlocks() noexcept {
  KeptBlocks& kept = Kept();
  const std::lock_guard lock(kept.mutex);
  ReleaseBeyond(kept, 0);
}

size_t SetKeptLargeBlockLimit(size_t bytes) noexcept {
  KeptBlocks& kept = Kept();
  const std::lock_guard lock(kept.mutex);
  const size_t previous = kept.limit;
  kept.limit = bytes;
  ReleaseBeyond(kept, bytes);
  return previous;
}

LargeFloats AllocateLargeFloats(size_t count) {
  if (count == 0) return {};
  if (count > std::numeric_limits<size_t>::max() / sizeof(float)) throw std::bad_alloc();
  const size_t bytes = count * sizeof(float);
  return LargeFloats(static_cast<float*>(AllocateLargeBlock(bytes)), LargeBufferDeleter{bytes});
}

}  // namespace morix
