#include "engine/reference/blur_pass.h"

#include <algorithm>

#include "engine/runtime/parallel_rows.h"

namespace morix {

void BlurRow(const BlurInputs& in, RgbaF* out, int32_t y) {
  const WorkImage& image = in.image;
  const int32_t width = image.width;
  const BlurWeights& b = in.weights;
  RgbaF* outRow = out + WorkImage::Index(0, y, width);
  if (in.axis == Axis::X) {
    const RgbaF* row = image.Row(y);
    for (int32_t x = 0; x < width; ++x) outRow[x] = BlurClampedAt(row, width, 1, x, b);
    return;
  }
  // Along y the sums build up in the output row itself, one source row at a time, so that every read walks a
  // row in memory order; each pixel still adds its taps from j = -n up.
  const int64_t n = b.HalfWidth();
  const int64_t last = image.height - 1;
  std::fill(outRow, outRow + width, RgbaF{});
  for (int64_t j = -n; j <= n; ++j) {
    const RgbaF* row = image.Row(static_cast<int32_t>(std::clamp<int64_t>(y + j, 0, last)));
    const float w = b.At(j);
    for (int32_t x = 0; x < width; ++x) AddWeighted(outRow[x], w, row[x]);
  }
  for (int32_t x = 0; x < width; ++x) outRow[x] = Scaled(outRow[x], b.inverseTotal);
}

void BlurAxis(WorkImage& image, uint32_t halfWidth, float sigma, Axis axis, PixelVector& scratch) {
  if (halfWidth == 0) return;
  const BlurWeights weights = WeightsFor(halfWidth, sigma);
  scratch.resize(image.pixels.size());
  const BlurInputs in{image, weights, axis};
  RgbaF* out = scratch.data();
  ParallelRows(image.height, [&](int32_t y) { BlurRow(in, out, y); });
  image.pixels.swap(scratch);
}

}  // namespace morix
