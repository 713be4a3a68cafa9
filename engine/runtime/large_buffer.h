#pragma once

// Storage for a frame's large working buffers: the working images and the fast gather's planes. These are
// tens of megabytes each, written once per frame from many threads; blocks of that size are aligned to whole
// huge pages and the system is asked to back them with huge pages, which saves the kernel hundreds of
// thousands of small-page faults per frame.
//
// Frames of one size follow one another, and each asks for blocks much like the ones the frame before gave
// back. Those are kept and handed out again, so a frame no longer waits for the system to fault in and clear
// every page of its buffers (about 5 % of a 1920 x 1080 render at R = 20, measured; 14 % of one with depth of
// field on six threads, whose buffers differ in size from frame to frame and from a uniform render's). A
// request takes the smallest kept block of its size up to 5/4 of it. Keeping never raises the memory held
// (blocks in use and kept) above the largest working set of the current render and the two before it (counted
// at the blocks' own sizes, so at most 5/4 of what they asked for): a request that no kept block fits
// releases the oldest kept blocks as far as needed, and blocks of a frame size no longer rendered are gone
// after two renders of another.

#include <cstddef>
#include <memory>

namespace morix {

// `bytes` uninitialised bytes, at least 64-byte aligned; null for 0 bytes. Throws std::bad_alloc, also when
// the rounded-up size would overflow. A kept block comes back with what the last user left in it.
// Thread-safe.
void* AllocateLargeBlock(size_t bytes);
// Releases a block of AllocateLargeBlock, given the byte count it was asked for. A block of huge pages is
// kept (at its own size) for the next requests while the kept blocks stay within the limit; smaller ones go
// back at once. Null does nothing.
void FreeLargeBlock(void* block, size_t bytes) noexcept;

// Bytes held in kept blocks.
size_t KeptLargeBlockBytes() noexcept;
// Gives every kept block back to the system, and keeps none beyond what the next render needs for itself
// until it has ended: for a host tearing the effect down, or about to need memory.
void ReleaseKeptLargeBlocks() noexcept;
// The most bytes kept at once (1 GiB unless set); 0 keeps nothing. Blocks beyond a lowered limit go back at
// once. Returns the limit it replaces.
size_t SetKeptLargeBlockLimit(size_t bytes) noexcept;

struct LargeBufferDeleter {
  size_t bytes = 0;  // 0: a view of floats that another block holds, which the deleter leaves alone
  void operator()(float* block) const noexcept {
    if (bytes != 0) FreeLargeBlock(block, bytes);
  }
};

using LargeFloats = std::unique_ptr<float[], LargeBufferDeleter>;

// A view of `floats`, part of a block that something else owns, for a record that holds LargeFloats (one
// level's planes inside a render's arena): destroying it releases nothing.
inline LargeFloats LargeFloatsView(float* floats) {
  return LargeFloats(floats, LargeBufferDeleter{0});
}

// `count` uninitialised floats from AllocateLargeBlock; an empty pointer for a count of 0.
LargeFloats AllocateLargeFloats(size_t count);

}  // namespace morix
