#pragma once

// The walk of the fill from behind (the layered model's, model.h step 6, and the per-source spread's,
// ideal/spread_reference.h step 6), shared by the references and the fast forms, which differ only in how
// they hold a source's values: output pixel (x, y)'s own kernel (its share, taps and chroma scales, the
// gather's clamped bilinear footprints) over the pixels behind it.

#include <algorithm>
#include <cstdint>

#include "engine/depth_of_field/field.h"
#include "engine/depth_of_field/group_sums.h"
#include "engine/depth_of_field/kernel.h"
#include "engine/kernel/bilinear_footprint.h"
#include "engine/kernel/morix_constants.h"

namespace morix {

// Calls deposit(sums, channel, weight, sourceIndex, sourceShare) for every footprint corner of weight above 0
// that lies behind (x, y), in tap order, red, green, blue, corners in reading order; returns the sums.
template <class Deposit>
GroupSums FillFromBehindWalk(const DefocusField& field, const MorixConstants& k, int32_t x, int32_t y,
                             const Deposit& deposit) {
  GroupSums g{};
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
      const BilinearFootprint f =
          FootprintAt(dx * scales[c] + fx, dy * scales[c] + fy, field.width, field.height);
      const int64_t index[4] = {f.i00, f.i10, f.i01, f.i11};
      const float corner[4] = {(1.0f - f.tx) * (1.0f - f.ty), f.tx * (1.0f - f.ty), (1.0f - f.tx) * f.ty,
                               f.tx * f.ty};
      for (int n = 0; n < 4; ++n) {
        const auto i = static_cast<size_t>(index[n]);
        if (corner[n] <= 0.0f || !(field.depth[i] > z)) continue;
        deposit(g, c, tap.weight * corner[n], index[n], field.scale[i]);
      }
    }
  }
  return g;
}

}  // namespace morix
