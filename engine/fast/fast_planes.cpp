#include "engine/fast/fast_planes.h"

#include <algorithm>

namespace morix {

FastPlanes AllocateFastPlanes(int32_t width, int32_t height, const FastTaps& taps, bool masked, int extra) {
  FastPlanes fast = ShapeFastPlanes(width, height, taps, masked, extra);
  if (width <= 0 || height <= 0) return fast;
  // Not zeroed: the prefilter's rows touch the pages first, on every worker at once.
  fast.data = AllocateLargeFloats(FastPlaneFloats(fast));
  return fast;
}

size_t FastPlaneFloats(const FastPlanes& planes) {
  return static_cast<size_t>(int64_t{planes.channels} * planes.height * planes.stride);
}

FastPlanes ShapeFastPlanes(int32_t width, int32_t height, const FastTaps& taps, bool masked, int extra) {
  FastPlanes fast;
  fast.width = width;
  fast.height = height;
  fast.channels = (masked ? FastPlanes::kMaskedChannels : FastPlanes::kPlainChannels) + extra;
  if (width <= 0 || height <= 0) return fast;
  fast.pad = taps.reachX + 1;
  // Rows a whole number of 64-byte lines long, so every row and channel starts at the same place within a
  // line and the AVX-512 kernel's line-aligned loads find each tap's floats at one lane position.
  // Room past the last pixel (simd::kTileReach): the last tile of a row may read a whole tile and a vector
  // beyond its first pixel.
  fast.stride = (int64_t{fast.pad} + width + fast.pad + simd::kTileReach + 15) / 16 * 16;
  return fast;
}

void FillPadding(FastPlanes& planes, int ch, int32_t y) {
  float* row = planes.Channel(ch) + y * planes.stride;
  std::fill(row - planes.pad, row, row[0]);
  std::fill(row + planes.width, row + (planes.stride - planes.pad), row[planes.width - 1]);
}

}  // namespace morix
