#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "engine/api/image_types.h"
#include "engine/runtime/large_buffer.h"

namespace morix {

// The pixel storage's allocator: frame-sized images come in huge-page blocks, and a vector grown without a
// value leaves its new pixels unwritten (the plain pixel types here are implicit-lifetime aggregates), so an
// image that a pass overwrites entirely is not cleared first.
template <class T>
struct PixelAllocator {
  using value_type = T;

  PixelAllocator() = default;
  template <class U>
  PixelAllocator(const PixelAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(AllocateLargeBlock(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept { FreeLargeBlock(p, n * sizeof(T)); }

  template <class U>
  void construct(U*) noexcept {}
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  friend bool operator==(const PixelAllocator&, const PixelAllocator&) { return true; }
};

using PixelVector = std::vector<RgbaF, PixelAllocator<RgbaF>>;

// An owned, row-major float image: pixel (x, y) at index x + y * width. New images are transparent black,
// unless made with kUnwritten for a pass that writes every pixel; a size with a zero side holds no pixels but
// keeps its width and height.
// Moved, never copied, between the pipeline and the passes; a moved-from image is 0 x 0.
struct WorkImage {
  int32_t width = 0;
  int32_t height = 0;
  PixelVector pixels;

  enum Unwritten { kUnwritten };

  WorkImage() = default;
  // Allocates width * height zeroed pixels; throws std::bad_alloc when memory runs out.
  WorkImage(int32_t w, int32_t h);
  // The same without clearing them: the caller writes every pixel before any is read.
  WorkImage(int32_t w, int32_t h, Unwritten);

  WorkImage(WorkImage&& other) noexcept;
  WorkImage& operator=(WorkImage&& other) noexcept;
  WorkImage(const WorkImage&) = delete;
  WorkImage& operator=(const WorkImage&) = delete;

  // 64-bit index: large frames exceed 2^31 pixels' worth of channel offsets.
  static int64_t Index(int32_t x, int32_t y, int32_t width) { return static_cast<int64_t>(y) * width + x; }
  RgbaF& At(int32_t x, int32_t y) { return pixels[static_cast<size_t>(Index(x, y, width))]; }
  const RgbaF& At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(Index(x, y, width))]; }
  RgbaF* Row(int32_t y) { return pixels.data() + Index(0, y, width); }
  const RgbaF* Row(int32_t y) const { return pixels.data() + Index(0, y, width); }
};

}  // namespace morix
