#pragma once

#include <cstdint>
#include <vector>

#include "image_types.h"

namespace morix {

// An owned, row-major float image: pixel (x, y) at index x + y * width. New images are transparent black;
// a size with a zero side holds no pixels but keeps its width and height.
// Moved, never copied, between the pipeline and the passes; a moved-from image is 0 x 0.
struct WorkImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<RgbaF> pixels;

  WorkImage() = default;
  // Allocates width * height zeroed pixels; throws std::bad_alloc when memory runs out.
  WorkImage(int32_t w, int32_t h);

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
