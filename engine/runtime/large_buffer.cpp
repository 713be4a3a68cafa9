#include "engine/runtime/large_buffer.h"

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

// A request takes a kept block up to 5/4 of its own rounded size: a frame whose buffers shrink a little from
// the last one's (a focus pull's levels) reuses the pages it has, at the cost of at most a fifth of a block
// unused, which the peak then holds.
constexpr size_t kFitNumerator = 5;
constexpr size_t kFitDenominator = 4;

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
//
// It also counts the bytes of huge blocks in use, and the most that were in use at once during the current
// render and the two before it (a render ends when no huge block is in use): their largest is the budget. A
// request that no kept block fits releases kept blocks, the oldest first, only as far as the blocks in use,
// the new one and the kept ones stay within the budget, and the end of a render releases what passes the
// larger working set of it and the one before. Two kinds of render that alternate (uniform, and with depth of
// field) keep what fits of both in the larger one's working set, a render whose buffers differ in size from
// the last one's keeps the rest of them, and blocks of a frame size no longer rendered are gone after two
// renders of another.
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

  // The smallest kept block of `rounded` bytes up to 5/4 of that, or null after releasing
  // the kept blocks beyond what the new block leaves room for; either way the block is counted in use.
  void* Take(size_t rounded) noexcept {
    const std::lock_guard lock(mutex_);
    size_t best = count_;
    for (size_t i = 0; i < count_; ++i) {
      const size_t size = blocks_[i].rounded;
      if (size < rounded || size / kFitNumerator > rounded / kFitDenominator) continue;
      // A larger block is lent only while its size can be recorded.
      if (size != rounded && lentCount_ == kMaxKeptBlocks) continue;
      // The smallest fit; among equal ones the most recently kept, whose pages are likeliest in cache.
      if (best == count_ || size <= blocks_[best].rounded) best = i;
    }
    if (best == count_) {
      const size_t room = budget() > inUse_ + rounded ? budget() - (inUse_ + rounded) : 0;
      ReleaseBeyond(blocks_, count_, bytes_, room);
      CountInUse(rounded);
      return nullptr;
    }
    const KeptBlock taken = blocks_[best];
    std::copy(blocks_ + best + 1, blocks_ + count_, blocks_ + best);
    --count_;
    bytes_ -= taken.rounded;
    if (taken.rounded != rounded) lent_[lentCount_++] = taken;
    CountInUse(taken.rounded);
    MarkInUse(taken.block, taken.rounded);
    return taken.block;
  }

  // Undoes the count of a fresh block that could not be allocated.
  void Uncount(size_t rounded) noexcept {
    const std::lock_guard lock(mutex_);
    CountFreed(rounded);
  }

  // Takes back a block of `rounded` bytes as asked (its own size if it was lent larger); false when it would
  // pass the limit or the store is full, and the caller releases it.
  bool Keep(void* block, size_t rounded) noexcept {
    const std::lock_guard lock(mutex_);
    for (size_t i = 0; i < lentCount_; ++i) {
      if (lent_[i].block != block) continue;
      rounded = lent_[i].rounded;
      lent_[i] = lent_[--lentCount_];
      break;
    }
    inUse_ -= std::min(inUse_, rounded);
    const bool keep = bytes_ + rounded <= limit_ && count_ < kMaxKeptBlocks;
    if (keep) {
      MarkKept(block, rounded);
      blocks_[count_++] = {block, rounded};
      bytes_ += rounded;
    }
    if (inUse_ == 0) EndRender();
    return keep;
  }

  // Also forgets the renders before: a host that asks wants no more kept than the next render needs.
  void ReleaseAll() noexcept {
    const std::lock_guard lock(mutex_);
    ReleaseBeyond(blocks_, count_, bytes_, 0);
    lastPeaks_[0] = lastPeaks_[1] = 0;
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
  size_t budget() const { return std::max(renderPeak_, std::max(lastPeaks_[0], lastPeaks_[1])); }
  void CountInUse(size_t rounded) {
    inUse_ += rounded;
    renderPeak_ = std::max(renderPeak_, inUse_);
  }
  void CountFreed(size_t rounded) {
    inUse_ -= std::min(inUse_, rounded);
    if (inUse_ == 0) EndRender();
  }
  // No block is in use: a render has ended. What is kept beyond the larger working set of it and the one
  // before goes, the oldest first (blocks of a frame size that neither used), so that the next render starts
  // within its budget.
  void EndRender() {
    lastPeaks_[1] = lastPeaks_[0];
    lastPeaks_[0] = renderPeak_;
    renderPeak_ = 0;
    ReleaseBeyond(blocks_, count_, bytes_, budget());
  }

  std::mutex mutex_;
  KeptBlock blocks_[kMaxKeptBlocks] = {};
  size_t count_ = 0;
  size_t bytes_ = 0;
  size_t limit_ = kDefaultKeptLimit;
  // Kept blocks handed out for a smaller request, with their own sizes.
  KeptBlock lent_[kMaxKeptBlocks] = {};
  size_t lentCount_ = 0;
  size_t inUse_ = 0;              // bytes of huge blocks handed out and not given back
  size_t renderPeak_ = 0;         // the most in use since none was
  size_t lastPeaks_[2] = {0, 0};  // the same for the last two renders, the latest first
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
  if (!IsHuge(bytes)) return ::operator new (rounded, std::align_val_t{kCacheLine});
  KeptBlocks* kept = Kept();
  if (kept != nullptr) {
    if (void* block = kept->Take(rounded)) return block;
  }
  void* block = nullptr;
  try {
    block = ::operator new (rounded, std::align_val_t{platform::kHugePageBytes});
  } catch (...) {
    if (kept != nullptr) kept->Uncount(rounded);
    throw;
  }
  platform::AdviseHugePages(block, rounded);
  return block;
}

void FreeLargeBlock(void* block, size_t bytes) noexcept {
  if (block == nullptr) return;
  if (!IsHuge(bytes)) {
    ::operator delete (block, std::align_val_t{kCacheLine});
    return;
  }
  KeptBlocks* kept = Kept();
  if (kept != nullptr && kept->Keep(block, RoundedSize(bytes))) return;
  Release(block);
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
