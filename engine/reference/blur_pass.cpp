#include "reference/blur_pass.h"

#include <algorithm>
#include <cmath>

#include "parallel_rows.h"

namespace morix {
namespace {

void AddWeighted(RgbaF& sum, float w, const RgbaF& p) {
  sum.r = sum.r + w * p.r;
  sum.g = sum.g + w * p.g;
  sum.b = sum.b + w * p.b;
  sum.a = sum.a + w * p.a;
}

void Scale(RgbaF& p, float s) {
  p.r = p.r * s;
  p.g = p.g * s;
  p.b = p.b * s;
  p.a = p.a * s;
}

}  // namespace

void BlurRow(const BlurInputs& in, RgbaF* out, int32_t y) {
  const WorkImage& image = in.image;
  const int32_t width = image.width;
  const int64_t n = static_cast<int64_t>(in.weights.size()) - 1;
  RgbaF* outRow = out + WorkImage::Index(0, y, width);
  if (in.axis == Axis::X) {
    const RgbaF* row = image.Row(y);
    const int64_t last = width - 1;
    for (int32_t x = 0; x < width; ++x) {
      RgbaF sum;
      for (int64_t j = -n; j <= n; ++j) {
        const int64_t sx = std::clamp<int64_t>(x + j, 0, last);
        AddWeighted(sum, in.weights[static_cast<size_t>(j < 0 ? -j : j)], row[sx]);
      }
      Scale(sum, in.inverseTotal);
      outRow[x] = sum;
    }
    return;
  }
  // Along y the sums build up in the output row itself, one source row at a time, so that every read walks a
  // row in memory order; each pixel still adds its taps from j = -n up.
  const int64_t last = image.height - 1;
  std::fill(outRow, outRow + width, RgbaF{});
  for (int64_t j = -n; j <= n; ++j) {
    const RgbaF* row = image.Row(static_cast<int32_t>(std::clamp<int64_t>(y + j, 0, last)));
    const float w = in.weights[static_cast<size_t>(j < 0 ? -j : j)];
    for (int32_t x = 0; x < width; ++x) AddWeighted(outRow[x], w, row[x]);
  }
  for (int32_t x = 0; x < width; ++x) Scale(outRow[x], in.inverseTotal);
}

void BlurAxis(WorkImage& image, uint32_t halfWidth, float sigma, Axis axis, PixelVector& scratch) {
  if (halfWidth == 0) return;
  const float c = -0.5f / (sigma * sigma);
  std::vector<float> weights(static_cast<size_t>(halfWidth) + 1);
  for (uint32_t k = 0; k <= halfWidth; ++k) {
    const float kf = static_cast<float>(k);
    weights[k] = std::exp((kf * c) * kf);
  }
  // Every pixel's weights sum to the same total, edge pixels included, so it is summed once, in tap order.
  float total = 0.0f;
  const int64_t n = halfWidth;
  for (int64_t j = -n; j <= n; ++j) total = total + weights[static_cast<size_t>(j < 0 ? -j : j)];

  scratch.resize(image.pixels.size());
  const BlurInputs in{image, weights, 1.0f / total, axis};
  RgbaF* out = scratch.data();
  ParallelRows(image.height, [&](int32_t y) { BlurRow(in, out, y); });
  image.pixels.swap(scratch);
}

}  // namespace morix
