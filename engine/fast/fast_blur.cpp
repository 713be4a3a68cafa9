#include "engine/fast/fast_blur.h"

#include <algorithm>
#include <cstring>

#include "engine/runtime/parallel_rows.h"

namespace morix {
namespace {

// Rows of pixels are read and written as rows of floats.
static_assert(sizeof(RgbaF) == 4 * sizeof(float));

// Pixels at the ends of a row that go through a padded copy of their inputs; ends needing more run one pixel
// at a time.
constexpr int32_t kEndPixels = 1024;

// Along x, from `image` row y into the same row of `temp`. Columns whose taps all lie inside the row run as
// one stretch of floats (a pixel's four channels side by side, a tap four floats further on). The columns at
// either end, whose taps reach past the edge, run the same way over a copy of the pixels they read with the
// edge pixel repeated, which is what clamping each tap reads; only ends too wide for that copy read the
// clamped edge one pixel at a time.
void BlurPixelRowX(const WorkImage& image, const BlurWeights& b, float* temp, int32_t y) {
  const int32_t width = image.width;
  const RgbaF* in = image.Row(y);
  float* out = temp + WorkImage::Index(0, y, width) * 4;
  const int32_t n = b.HalfWidth();
  const int32_t lo = std::min(n, width);
  const int32_t hi = std::max(width - n, lo);
  const auto edge = [&](int32_t x) {
    const RgbaF p = BlurClampedAt(in, width, 1, x, b);
    float* o = out + int64_t{x} * 4;
    o[0] = p.r;
    o[1] = p.g;
    o[2] = p.b;
    o[3] = p.a;
  };
  // Columns [x0, x1): their taps read pixels x0 - n to x1 - 1 + n, clamped.
  const auto end = [&](int32_t x0, int32_t x1) {
    if (x1 <= x0) return;
    if (x1 - x0 + 2 * n > kEndPixels) {
      for (int32_t x = x0; x < x1; ++x) edge(x);
      return;
    }
    float padded[4 * kEndPixels];  // not initialised: the loop writes every float the taps read
    for (int32_t i = 0; i < x1 - x0 + 2 * n; ++i) {
      std::memcpy(padded + 4 * i, &in[std::clamp(x0 - n + i, 0, width - 1)], sizeof(RgbaF));
    }
    const float* floats = padded + 4 * n;
    BlurStretch(
        b, [&](int32_t j) { return floats + int64_t{j} * 4; }, int64_t{x1 - x0} * 4, out + int64_t{x0} * 4);
  };
  end(0, lo);
  if (hi > lo) {
    const float* floats = &in[lo].r;
    BlurStretch(
        b, [&](int32_t j) { return floats + int64_t{j} * 4; }, int64_t{hi - lo} * 4, out + int64_t{lo} * 4);
  }
  end(hi, width);
}

}  // namespace

void BlurRowsIntoFloats(const WorkImage& image, uint32_t halfWidth, float sigma, float* temp) {
  if (halfWidth == 0) {
    ParallelRows(image.height, [&](int32_t y) {
      const RgbaF* in = image.Row(y);
      float* out = temp + WorkImage::Index(0, y, image.width) * 4;
      for (int32_t x = 0; x < image.width; ++x) {
        out[4 * int64_t{x} + 0] = in[x].r;
        out[4 * int64_t{x} + 1] = in[x].g;
        out[4 * int64_t{x} + 2] = in[x].b;
        out[4 * int64_t{x} + 3] = in[x].a;
      }
    });
    return;
  }
  const BlurWeights b = WeightsFor(halfWidth, sigma);
  ParallelRows(image.height, [&](int32_t y) { BlurPixelRowX(image, b, temp, y); });
}

void BlurFloatsIntoRows(const float* temp, uint32_t halfWidth, float sigma, WorkImage& image) {
  if (halfWidth == 0) {
    ParallelRows(image.height, [&](int32_t y) {
      const float* in = temp + WorkImage::Index(0, y, image.width) * 4;
      RgbaF* out = image.Row(y);
      for (int32_t x = 0; x < image.width; ++x) {
        const float* p = in + int64_t{x} * 4;
        out[x] = {p[0], p[1], p[2], p[3]};
      }
    });
    return;
  }
  const int64_t rowFloats = int64_t{image.width} * 4;
  BlurAcrossRows(temp, rowFloats, &image.Row(0)->r, rowFloats, image.height, rowFloats,
                 WeightsFor(halfWidth, sigma), [](int32_t) {});
}

}  // namespace morix
