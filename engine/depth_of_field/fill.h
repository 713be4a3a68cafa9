#pragma once

// The last step of a pixel of the layered depth of field (model.h, step 6), shared by the reference and the
// fast form, which differ only in how they hold a source's prefiltered planes.

#include <algorithm>
#include <cstdint>

#include "engine/depth_of_field/composite.h"
#include "engine/depth_of_field/field.h"
#include "engine/depth_of_field/fill_walk.h"
#include "engine/depth_of_field/group_sums.h"
#include "engine/depth_of_field/kernel.h"
#include "engine/kernel/morix_constants.h"
#include "engine/kernel/prefilter_pixel.h"

namespace morix {

// The finished pixel (x, y) from its composited levels `s`: the fill from behind where the hole calls for it,
// then the normalisation. `sourceAt(i)` gives working pixel i's prefiltered planes (PrefilteredPixel, not
// pre-blurred); `total` is KernelTotal(k). Pure.
template <class SourceAt>
RgbaF FinishPixel(const LayerSums& s, const DefocusField& field, const MorixConstants& k, float total,
                  int32_t x, int32_t y, const SourceAt& sourceAt) {
  RgbaF fill{};
  float weight[4] = {};
  if (NeedsFill(s)) {
    const bool masked = k.threshold > 0.0f;
    const GroupSums g =
        FillFromBehindWalk(field, k, x, y, [&](GroupSums& sums, int c, float w, int64_t i, float) {
          const PrefilteredPixel v = sourceAt(i);
          const float colour[3] = {v.a.r, v.a.g, v.a.b};
          const float gather[3] = {v.b.r, v.b.g, v.b.b};
          const float highlight[3] = {v.c.r, v.c.g, v.c.b};
          sums.c[c] = sums.c[c] + w * colour[c];
          sums.w[c] = sums.w[c] + w * gather[c];
          sums.a[c] = sums.a[c] + w * v.a.a;
          sums.t[c] = sums.t[c] + w;
          if (masked) sums.h[c] = sums.h[c] + w * highlight[c];
        });
    const float behind[4] = {g.t[0] / total, g.t[1] / total, g.t[2] / total,
                             std::max(g.t[0], std::max(g.t[1], g.t[2])) / total};
    for (int ch = 0; ch < 4; ++ch) weight[ch] = FillWeight(HoleOf(s, ch), behind[ch]);
    fill = FinishGroup(g, masked);
  }
  return FinishLayers(s, fill, weight);
}

}  // namespace morix
