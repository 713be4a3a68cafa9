#include "engine/large_buffer.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <new>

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

constexpr size_t kMaxKeptBlocks = 64;

// Releases the blocks, the oldest first, until at most `keep` bytes remain.
void ReleaseBeyond(KeptBlock* blocks, size_t& count, size_t& bytes, size_t keep) noexcept {
  size_t n = 0;
  for (; n < count && bytes > keep; ++n) {
    MarkInUse(blocks[n].block, blocks[n].rounded);
    Release(blocks[n].block);
    bytes -= blocks[n].rounded;
  }
  std::copy(blocks + n, blocks + count, blocks);
  count -= n;
}

// Set for good once the store is gone, so that a block freed after that goes straight back. A flag of its
// own, trivially destroyed, because the store's mutex may be torn down with it.
std::atomic<bool> keptClosed{false};

// The kept blocks, in a plain array made on first use: nothing here allocates, and the store gives its blocks
// back when the program ends or the library holding the engine is unloaded (where a heap-allocated store
// would be lost with the pointer to it).
class KeptBlocks {
 public:
  KeptBlocks() = default;
  KeptBlocks(const KeptBlocks&) = delete;
  KeptBlocks& operator=(const KeptBlocks&) = delete;
  ~KeptBlocks() {
    const std::lock_guard lock(mutex_);
    keptClosed.store(true);
    ReleaseBeyond(blocks_, count_, bytes_, 0);
  }

  // A kept block of exactly `rounded` bytes, or null after releasing every kept block.
  void* Take(size_t rounded) noexcept {
    const std::lock_guard lock(mutex_);
    for (size_t i = count_; i-- > 0;) {
      if (blocks_[i].rounded != rounded) continue;
      void* block = blocks_[i].block;
      std::copy(blocks_ + i + 1, blocks_ + count_, blocks_ + i);
      --count_;
      bytes_ -= rounded;
      MarkInUse(block, rounded);
      return block;
    }
    ReleaseBeyond(blocks_, count_, bytes_, 0);
    return nullptr;
  }

  // False when the block would pass the limit or the store is full.
  bool Keep(void* block, size_t rounded) noexcept {
    const std::lock_guard lock(mutex_);
    if (bytes_ + rounded > limit_ || count_ == kMaxKeptBlocks) return false;
    MarkKept(block, rounded);
    blocks_[count_++] = {block, rounded};
    bytes_ += rounded;
    return true;
  }

  void ReleaseAll() noexcept {
    const std::lock_guard lock(mutex_);
    ReleaseBeyond(blocks_, count_, bytes_, 0);
  }

  size_t Bytes() noexcept {
    const std::lock_guard lock(mutex_);
    return bytes_;
  }

  // Sets the limit and releases what passes it; returns the limit it replaces.
  size_t Limit(size_t bytes) noexcept {
    const std::lock_guard lock(mutex_);
    const size_t previous = limit_;
    limit_ = bytes;
    ReleaseBeyond(blocks_, count_, bytes_, bytes);
    return previous;
  }

 private:
  std::mutex mutex_;
  KeptBlock blocks_[kMaxKeptBlocks] = {};
  size_t count_ = 0;
  size_t bytes_ = 0;
  size_t limit_ = kDefaultKeptLimit;
};

// Null once the store is gone.
KeptBlocks* Kept() noexcept {
  static KeptBlocks kept;
  return keptClosed.load() ? nullptr : &kept;
}

}  // namespace

void* AllocateLargeBlock(size_t bytes) {
  if (bytes == 0) return nullptr;
  if (bytes > std::numeric_limits<size_t>::max() - platform::kHugePageBytes) throw std::bad_alloc();
  const size_t rounded = RoundedSize(bytes);
  if (IsHuge(bytes)) {
    KeptBlocks* kept = Kept();
    if (void* block = kept != nullptr ? kept->Take(rounded) : nullptr) return block;
  }
  void* block = ::operator new (rounded, std::align_val_t{AlignmentOf(bytes)});
  if (IsHuge(bytes)) platform::AdviseHugePages(block, rounded);
  return block;
}

void FreeLargeBlock(void* block, size_t bytes) noexcept {
  if (block == nullptr) return;
  KeptBlocks* kept = IsHuge(bytes) ? Kept() : nullptr;
  if (kept != nullptr && kept->Keep(block, RoundedSize(bytes))) return;
  ::operator delete (block, std::align_val_t{AlignmentOf(bytes)});
}

size_t KeptLargeBlockBytes() noexcept {
  KeptBlocks* kept = Kept();
  return kept != nullptr ? kept->Bytes() : 0;
}

void ReleaseKeptLargeBlocks() noexcept {
  if (KeptBlocks* kept = Kept()) kept->ReleaseAll();
}

size_t SetKeptLargeBlockLimit(size_t bytes) noexcept {
  KeptBlocks* kept = Kept();
  return kept != nullptr ? kept->Limit(bytes) : 0;
}

LargeFloats AllocateLargeFloats(size_t count) {
  if (count == 0) return {};
  if (count > std::numeric_limits<size_t>::max() / sizeof(float)) throw std::bad_alloc();
  const size_t bytes = count * sizeof(float);
  return LargeFloats(static_cast<float*>(AllocateLargeBlock(bytes)), LargeBufferDeleter{bytes});
}

}  // namespace morix
