/*
 * Serves C++ heap allocation from malloc while keeping a running total and its high-water mark.
 * Allocate counts a block once it exists and Release uncounts it, both through shared atomics. On
 * glibc a block counts at its usable size, which can exceed the request.
 */
#include "bench/memory_meter.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace morix::bench {
namespace {

std::atomic<size_t> held{0};
std::atomic<size_t> peak{0};

#if defined(__GLIBC__)
void Count(void* block) {
  // fetch_add returns the old total, so the size is added again: 100 held plus 24 gives 124.
  const size_t now = held.fetch_add(malloc_usable_size(block)) + malloc_usable_size(block);
  size_t seen = peak.load();
  // A failed exchange reloads seen, ending the loop once another thread has stored an equal or
  // higher peak.
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
}

void Uncount(void* block) {
  held.fetch_sub(malloc_usable_size(block));
}
#else
void Count(void*) {}
void Uncount(void*) {}
#endif

void* Allocate(size_t bytes, size_t alignment) {
  // malloc(0) may return null, which would throw below.
  if (bytes == 0) bytes = 1;
  // aligned_alloc gets a multiple of the alignment: 100 bytes at 64 become 128.
  void* block = alignment <= alignof(std::max_align_t)
                    ? std::malloc(bytes)
                    : std::aligned_alloc(alignment, (bytes + alignment - 1) / alignment * alignment);
  if (block == nullptr) throw std::bad_alloc();
  Count(block);
  return block;
}

void Release(void* block) noexcept {
  if (block == nullptr) return;
  // The block's size can be read only before it is freed.
  Uncount(block);
  std::free(block);
}

}  // namespace

size_t HeldBytes() {
  return held.load();
}

size_t PeakBytes() {
  return peak.load();
}

void ResetPeak() {
  peak.store(held.load());
}

}  // namespace morix::bench

// The replaceable global allocation functions; the array and nothrow forms the library provides call these.
void* operator new(size_t bytes) {
  return morix::bench::Allocate(bytes, alignof(std::max_align_t));
}
void* operator new(size_t bytes, std::align_val_t alignment) {
  return morix::bench::Allocate(bytes, static_cast<size_t>(alignment));
}
void operator delete(void* block) noexcept {
  morix::bench::Release(block);
}
void operator delete(void* block, size_t) noexcept {
  morix::bench::Release(block);
}
// free also takes aligned_alloc blocks, so the alignment goes unused.
void operator delete(void* block, std::align_val_t) noexcept {
  morix::bench::Release(block);
}
void operator delete(void* block, size_t, std::align_val_t) noexcept {
  morix::bench::Release(block);
}
