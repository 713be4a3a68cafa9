/*
 * Blurs an image with a separable Gaussian in two passes: along x from the image into a float
 * buffer the caller owns, then along y from that buffer into an image. Both passes derive their
 * weights from a half-width and a sigma in the same way, and each task writes only its own row, so
 * rows can run in parallel. The second pass reads rows above and below its own, so the first must
 * have filled the whole buffer before it starts. Taps that fall outside the image repeat the
 * nearest edge pixel.
 */
#include "simd/fast_blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "parallel_rows.h"
#include "simd/vector_clones.h"

namespace morix {
namespace {

// Channel-wise a + w * b, in that order.
inline RgbaF AddWeighted(const RgbaF& a, float w, const RgbaF& b) {
  return {a.r + w * b.r, a.g + w * b.g, a.b + w * b.b, a.a + w * b.a};
}

MORIX_VECTOR_CLONES void BlurRowX(const WorkImage& image, const BlurWeights& b, float* temp, int32_t y) {
  const int32_t width = image.width;
  const RgbaF* in = image.Row(y);
  float* out = temp + WorkImage::Index(0, y, width) * 4;
  const int32_t n = static_cast<int32_t>(b.w.size()) - 1;
  // The sums build up in the output row one tap at a time, so every loop runs along the row; each pixel
  // still adds its taps from j = -n up, starting from zero, as BlurRow does.
  // The first tap adds to zero as written (0 + v keeps the sign rules of a sum that starts at zero) instead
  // of clearing the row first: one pass over the row less.
  const auto addTap = [&](int32_t j, auto first) {
    // Only one side of the symmetric kernel is stored, so taps j and -j share an entry.
    const float w = b.w[static_cast<size_t>(j < 0 ? -j : j)];
    const auto add = [&](int32_t x, const RgbaF& p) {
      float* o = out + int64_t{x} * 4;
      if constexpr (decltype(first)::value) {
        o[0] = 0.0f + w * p.r;
        o[1] = 0.0f + w * p.g;
        o[2] = 0.0f + w * p.b;
        o[3] = 0.0f + w * p.a;
      } else {
        o[0] = o[0] + w * p.r;
        o[1] = o[1] + w * p.g;
        o[2] = o[2] + w * p.b;
        o[3] = o[3] + w * p.a;
      }
    };
    // Pixels [lo, hi) have their tap inside the row; those before read the first pixel, those
    // after the last. With width 5, j = -2 gives lo = 2, hi = 5, and j = 2 gives lo = 0, hi = 3.
    // The clamps also cover a kernel wider than the row: j = 7 gives lo = hi = 0, so each pixel
    // reads the last one.
    const int32_t lo = std::clamp(-j, 0, width);
    const int32_t hi = std::clamp(width - j, lo, width);
    for (int32_t x = 0; x < lo; ++x) add(x, in[0]);
    for (int32_t x = lo; x < hi; ++x) add(x, in[x + j]);
    for (int32_t x = hi; x < width; ++x) add(x, in[width - 1]);
  };
  addTap(-n, std::true_type{});
  for (int32_t j = -n + 1; j <= n; ++j) addTap(j, std::false_type{});
  for (int64_t i = 0; i < int64_t{width} * 4; ++i) out[i] = out[i] * b.inverseTotal;
}

MORIX_VECTOR_CLONES void BlurRowY(const float* temp, const BlurWeights& b, WorkImage& image, int32_t y) {
  const int32_t width = image.width;
  const int32_t n = static_cast<int32_t>(b.w.size()) - 1;
  RgbaF* out = image.Row(y);
  for (int32_t j = -n; j <= n; ++j) {
    // With height 4, row 3 and j = 2 this reads row 3 again instead of running past the buffer.
    const int32_t sy = std::clamp(y + j, 0, image.height - 1);
    const float* in = temp + WorkImage::Index(0, sy, width) * 4;
    const float w = b.w[static_cast<size_t>(j < 0 ? -j : j)];
    if (j == -n) {
      // The first tap: as BlurRowX.
      for (int32_t x = 0; x < width; ++x) {
        const float* p = in + int64_t{x} * 4;
        out[x] = {0.0f + w * p[0], 0.0f + w * p[1], 0.0f + w * p[2], 0.0f + w * p[3]};
      }
    } else {
      for (int32_t x = 0; x < width; ++x) {
        const float* p = in + int64_t{x} * 4;
        out[x] = {out[x].r + w * p[0], out[x].g + w * p[1], out[x].b + w * p[2], out[x].a + w * p[3]};
      }
    }
  }
  const float s = b.inverseTotal;
  for (int32_t x = 0; x < width; ++x) out[x] = {out[x].r * s, out[x].g * s, out[x].b * s, out[x].a * s};
}

}  // namespace

BlurWeights WeightsFor(uint32_t halfWidth, float sigma) {
  BlurWeights b;
  // Divides by sigma squared, so sigma must not be zero. With halfWidth 1 and sigma 1 the weights
  // are 1 and about 0.607, their sum about 2.213 and inverseTotal about 0.452.
  const float c = -0.5f / (sigma * sigma);
  b.w.resize(size_t{halfWidth} + 1);
  for (uint32_t i = 0; i <= halfWidth; ++i) {
    const float f = static_cast<float>(i);
    b.w[i] = std::exp((f * c) * f);
  }
  float total = 0.0f;
  // Signed, because negating the unsigned half-width would wrap around.
  const int64_t n = halfWidth;
  for (int64_t j = -n; j <= n; ++j) total = total + b.w[static_cast<size_t>(j < 0 ? -j : j)];
  b.inverseTotal = 1.0f / total;
  return b;
}

void BlurRowsIntoFloats(const WorkImage& image, uint32_t halfWidth, float sigma, float* temp) {
  // Returns before the weights are computed, so sigma plays no part here; the buffer must still be
  // filled because the y pass reads from it.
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
  ParallelRows(image.height, [&](int32_t y) { BlurRowX(image, b, temp, y); });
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
  const BlurWeights b = WeightsFor(halfWidth, sigma);
  ParallelRows(image.height, [&](int32_t y) { BlurRowY(temp, b, image, y); });
}

}  // namespace morix
