/*
 * Blurs an image along one axis with a Gaussian whose tap count and sigma are looked up for each
 * pixel from that pixel's share of the full radius. Rows read the unchanged image and write only
 * their own row of the scratch buffer, so they can run in parallel in any order; the two buffers
 * are swapped once every row is done. Each row keeps one weight table and rebuilds it only when
 * the width changes between blurred pixels.
 */
#include "engine/depth_of_field/ideal/varying_blur.h"

#include <algorithm>

#include "engine/depth_of_field/field.h"
#include "engine/depth_of_field/ideal/pixel_kernel.h"
#include "engine/depth_of_field/kernel.h"
#include "engine/kernel/bokeh_formulas.h"
#include "engine/runtime/parallel_rows.h"

namespace morix {
namespace {

struct Width {
  uint32_t taps;
  float sigma;
};

Width WidthAt(const MorixConstants& k, float u, BlurKind kind, Axis axis) {
  const PixelKernel p = PixelKernelAt(k, u);
  if (kind == BlurKind::Pre)
    return axis == Axis::X ? Width{p.tapsPreX, p.sigmaPreX} : Width{p.tapsPreY, p.sigmaPreY};
  return axis == Axis::X ? Width{p.tapsX, p.sigmaX} : Width{p.tapsY, p.sigmaY};
}

// One blur's weights, computed as WeightsFor computes them, kept while the next pixel has the same width.
struct WeightCache {
  std::vector<float> w;
  float inverseTotal = 1.0f;
  // Widths of 0 taps are copied before Prepare is reached, so this start value matches no request
  // and the first call builds the table.
  Width width{0, -1.0f};

  void Prepare(const Width& next) {
    if (next.taps == width.taps && next.sigma == width.sigma) return;
    width = next;
    const float c = formulas::BlurExponentScale(next.sigma);
    w.resize(size_t{next.taps} + 1);
    for (uint32_t i = 0; i <= next.taps; ++i) w[i] = formulas::BlurWeightCpu(static_cast<float>(i), c);
    // Added from -n to n, the order in which the row sums its taps: 2 taps give w[2] + w[1] + w[0]
    // + w[1] + w[2]. Doubling one side instead could round differently and change the output's
    // bits.
    float total = 0.0f;
    const int64_t n = next.taps;
    for (int64_t j = -n; j <= n; ++j) total = total + w[static_cast<size_t>(j < 0 ? -j : j)];
    inverseTotal = 1.0f / total;
  }
};

void VaryingBlurRow(const WorkImage& image, const std::vector<float>& scale, const MorixConstants& k,
                    BlurKind kind, Axis axis, RgbaF* out, int32_t y) {
  const int32_t width = image.width;
  const int64_t lastX = width - 1;
  const int64_t lastY = image.height - 1;
  WeightCache cache;
  RgbaF* outRow = out + WorkImage::Index(0, y, width);
  for (int32_t x = 0; x < width; ++x) {
    const Width wd = WidthAt(k, scale[static_cast<size_t>(WorkImage::Index(x, y, width))], kind, axis);
    if (wd.taps == 0) {
      outRow[x] = image.At(x, y);
      continue;
    }
    cache.Prepare(wd);
    const int64_t n = wd.taps;
    RgbaF sum{};
    for (int64_t j = -n; j <= n; ++j) {
      const float w = cache.w[static_cast<size_t>(j < 0 ? -j : j)];
      // Offsets past the frame repeat the edge pixel: at x = 1 with n = 3 the columns read are 0,
      // 0, 0, 1, 2, 3, 4. Every weight is therefore used at every pixel, which is why one
      // inverseTotal serves the edges too.
      const RgbaF& p = axis == Axis::X
                           ? image.At(static_cast<int32_t>(std::clamp<int64_t>(x + j, 0, lastX)), y)
                           : image.At(x, static_cast<int32_t>(std::clamp<int64_t>(y + j, 0, lastY)));
      AddWeighted(sum, w, p);
    }
    outRow[x] = Scaled(sum, cache.inverseTotal);
  }
}

}  // namespace

void VaryingBlurAxis(WorkImage& image, const std::vector<float>& scale, const MorixConstants& k,
                     BlurKind kind, Axis axis, PixelVector& scratch) {
  if (WidthAt(k, 1.0f, kind, axis).taps == 0) return;
  scratch.resize(image.pixels.size());
  RgbaF* out = scratch.data();
  ParallelRows(image.height, [&](int32_t y) { VaryingBlurRow(image, scale, k, kind, axis, out, y); });
  image.pixels.swap(scratch);
}

}  // namespace morix
