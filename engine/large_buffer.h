#pragma once

// Storage for a frame's large working buffers: the working images and the fast gather's planes. These are
// tens of megabytes each, written once per frame from many threads; blocks of that size are aligned to whole
// huge pages and the system is asked to back them with huge pages, which saves the kernel hundreds of
// thousands of small-page faults per frame.
//
// Frames of one size follow one another, and each asks for the blocks the one before it gave back. Those are
// kept and handed out again, so a frame no longer waits for the system to fault in and clear every page of
// its buffers (about 5 % of a 1920 x 1080 render at R = 20, measured). The blocks kept never hold two frame
// sizes at once: a request that none of them fits releases them all before allocating, so keeping them never
// raises a render's peak above the larger of two renders' own.

#include <cstddef>
#include <memory>

namespace morix {

// `bytes` uninitialised bytes, at least 64-byte aligned; null for 0 bytes. Throws std::bad_alloc, also when
// the rounded-up size would overflow. A kept block of the same rounded size comes back with what the last
// user left in it. Thread-safe.
void* AllocateLargeBlock(size_t bytes);
// Releases a block of AllocateLargeBlock, given the same byte count. A block of huge pages is kept for the
// next request of its size while the kept blocks stay within the limit; smaller ones go back at once. Null
// does nothing.
void FreeLargeBlock(void* block, size_t bytes) noexcept;

// Bytes held in kept blocks.
size_t KeptLargeBlockBytes() noexcept;
// Gives every kept block back to the system: for a host tearing the effect down, or about to need memory.
void ReleaseKeptLargeBlocks() noexcept;
// The most bytes kept at once (1 GiB unless set); 0 keeps nothing. Blocks beyond a lowered limit go back at
// once. Returns the limit it replaces.
size_t SetKeptLargeBlockLimit(size_t bytes) noexcept;

struct LargeBufferDeleter {
  size_t bytes = 0;
  void operator()(float* block) const noexcept { FreeLargeBlock(block, bytes); }
};

using LargeFloats = std::unique_ptr<float[], LargeBufferDeleter>;

// `count` uninitialised floats from AllocateLargeBlock; an empty pointer for a count of 0.
LargeFloats AllocateLargeFloats(size_t count);

}  // namespace morix
