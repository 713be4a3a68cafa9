/*
 * Gathers, for one output pixel, the sources deeper than it under a kernel sized by that pixel's
 * own scale. Each tap is read once per colour at that colour's chroma scale, and Deposit adds
 * every accepted bilinear corner to the sums.
 */
#include "engine/fast/defocus_fill.h"

#include <algorithm>

#include "engine/reference/sample_bilinear.h"

namespace morix {
namespace {

void Deposit(GroupSums& g, int c, float weight, const float* v, float share, bool masked) {
  g.c[c] = g.c[c] + weight * v[DefocusSources::kColour + c];
  g.w[c] = g.w[c] + weight * v[DefocusSources::kWeight + c];
  g.a[c] = g.a[c] + weight * v[DefocusSources::kAlpha];
  g.t[c] = g.t[c] + weight;
  if (masked) g.h[c] = g.h[c] + weight * v[DefocusSources::kHighlight + c];
  // Summed with green only, so the share goes with t[1] and is not counted three times.
  if (c == 1) g.radius = g.radius + weight * share;
}

}  // namespace

GroupSums FillFromBehindSources(const DefocusSources& sources, const DefocusField& field,
                                const MorixConstants& k, int32_t x, int32_t y) {
  GroupSums g{};
  const int32_t width = field.width;
  const int32_t height = field.height;
  const int64_t p = field.Index(x, y);
  const float u = field.scale[static_cast<size_t>(p)];
  const float z = field.depth[static_cast<size_t>(p)];
  const float radiusX = k.radiusX * u;
  const float radiusY = k.radiusY * u;
  float scales[3];
  ChromaScales(k, scales);
  const auto fx = static_cast<float>(x);
  const auto fy = static_cast<float>(y);
  const uint32_t count = std::min<uint32_t>(k.count, kMaxTaps);
  for (uint32_t t = 0; t < count; ++t) {
    const Tap& tap = k.taps[t];
    const float dx = radiusX * tap.x;
    const float dy = radiusY * tap.y;
    for (int c = 0; c < 3; ++c) {
      // The offset is added where the spread subtracts it: a source landing d to its left is read
      // from here at +d.
      const BilinearFootprint f = FootprintAt(dx * scales[c] + fx, dy * scales[c] + fy, width, height);
      const int64_t index[4] = {f.i00, f.i10, f.i01, f.i11};
      const float corner[4] = {(1.0f - f.tx) * (1.0f - f.ty), f.tx * (1.0f - f.ty), (1.0f - f.tx) * f.ty,
                               f.tx * f.ty};
      for (int n = 0; n < 4; ++n) {
        const auto i = static_cast<size_t>(index[n]);
        // Strictly deeper, so the pixel itself and its equals in depth add nothing; their weight
        // is dropped, which can leave t below the kernel's total.
        if (corner[n] <= 0.0f || !(field.depth[i] > z)) continue;
        Deposit(g, c, tap.weight * corner[n], sources.At(index[n]), field.scale[i], sources.masked);
      }
    }
  }
  return g;
}

}  // namespace morix
