#pragma once

// Storage for a frame's large working buffers: the fast gather's planes and the pre-blur's scratch plane.
// These are tens of megabytes each, written once per frame from many threads; blocks of that size are
// aligned to whole huge pages and the system is asked to back them with huge pages, which saves the
// kernel hundreds of thousands of small-page faults per frame.

#include <cstddef>
#include <memory>
#include <new>

namespace morix {

struct LargeBufferDeleter {
  std::align_val_t alignment{alignof(float)};
  void operator()(float* block) const noexcept;
};

using LargeFloats = std::unique_ptr<float[], LargeBufferDeleter>;

// `count` uninitialised floats, at least 64-byte aligned; an empty pointer for a count of 0. Throws
// std::bad_alloc, also when the byte count would overflow. Thread-safe.
LargeFloats AllocateLargeFloats(size_t count);

}  // namespace morix
