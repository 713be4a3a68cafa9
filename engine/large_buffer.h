#pragma once

// Storage for a frame's large working buffers: the working images and the fast gather's planes. These are
// tens of megabytes each, written once per frame from many threads; blocks of that size are aligned to whole
// huge pages and the system is asked to back them with huge pages, which saves the kernel hundreds of
// thousands of small-page faults per frame.

#include <cstddef>
#include <memory>

namespace morix {

// `bytes` uninitialised bytes, at least 64-byte aligned; null for 0 bytes. Throws std::bad_alloc, also when
// the rounded-up size would overflow. Thread-safe.
void* AllocateLargeBlock(size_t bytes);
// Releases a block of AllocateLargeBlock, given the same byte count. Null does nothing.
void FreeLargeBlock(void* block, size_t bytes) noexcept;

struct LargeBufferDeleter {
  size_t bytes = 0;
  void operator()(float* block) const noexcept { FreeLargeBlock(block, bytes); }
};

using LargeFloats = std::unique_ptr<float[], LargeBufferDeleter>;

// `count` uninitialised floats from AllocateLargeBlock; an empty pointer for a count of 0.
LargeFloats AllocateLargeFloats(size_t count);

}  // namespace morix
