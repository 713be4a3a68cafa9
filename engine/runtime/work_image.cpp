/*
 * Creates and moves images so that the pixel count matches width times height, even in the
 * moved-from one.
 */
#include "engine/runtime/work_image.h"

#include <utility>

namespace morix {

// The pixel count uses the clamped members, so -3 x 5 becomes 0 x 5 with no pixels.
WorkImage::WorkImage(int32_t w, int32_t h)
    : width(w > 0 ? w : 0),
      height(h > 0 ? h : 0),
      pixels(static_cast<size_t>(static_cast<int64_t>(width) * height), RgbaF{}) {}

// Without a fill value, the allocator's empty construct leaves the pixels unwritten.
WorkImage::WorkImage(int32_t w, int32_t h, Unwritten)
    : width(w > 0 ? w : 0),
      height(h > 0 ? h : 0),
      pixels(static_cast<size_t>(static_cast<int64_t>(width) * height)) {}

WorkImage::WorkImage(WorkImage&& other) noexcept
    : width(std::exchange(other.width, 0)),
      height(std::exchange(other.height, 0)),
      pixels(std::move(other.pixels)) {
  other.pixels.clear();
}

WorkImage& WorkImage::operator=(WorkImage&& other) noexcept {
  // A self-move would otherwise zero the size and drop the pixels.
  if (this != &other) {
    width = std::exchange(other.width, 0);
    height = std::exchange(other.height, 0);
    pixels = std::move(other.pixels);
    other.pixels.clear();
  }
  return *this;
}

}  // namespace morix
