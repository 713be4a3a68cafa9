#pragma once

#include <algorithm>

#include "image_types.h"

namespace morix {

// The tap sums of one pixel's gather, per colour channel.
struct GatherSums {
  float cr, cg, cb;  // boosted premultiplied colour
  float wr, wg, wb;  // gather weight
  float ar, ag, ab;  // alpha
  float hr, hg, hb;  // highlight-masked weight; read only when masked
};

// The gather's last step, shared by the scalar and the vectorised gathers so both end in the same arithmetic:
// each colour is its weighted mean made premultiplied again by its coverage, alpha is the largest coverage,
// and with a threshold only the highlights' share of the light survives.
inline RgbaF FinishGather(const GatherSums& s, float total, bool masked) {
  constexpr float e = 1e-12f;
  const float i = 1.0f / total;
  const float alphaR = s.ar * i;
  const float alphaG = s.ag * i;
  const float alphaB = s.ab * i;
  const float weightR = std::max(s.wr, e);
  const float weightG = std::max(s.wg, e);
  const float weightB = std::max(s.wb, e);
  RgbaF out{s.cr / weightR * alphaR, s.cg / weightG * alphaG, s.cb / weightB * alphaB,
            std::max(alphaR, std::max(alphaG, alphaB))};
  if (masked) {
    const float m =
        std::clamp(std::max(s.hr / weightR, std::max(s.hg / weightG, s.hb / weightB)), 0.0f, 1.0f);
    out = {out.r * m, out.g * m, out.b * m, out.a * m};
  }
  return out;
}

}  // namespace morix
