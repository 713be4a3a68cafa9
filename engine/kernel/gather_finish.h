#pragma once

#include <algorithm>

#include "engine/api/image_types.h"
#include "engine/kernel/bokeh_formulas.h"

namespace morix {

// The tap sums of one pixel's gather, per colour channel.
struct GatherSums {
  float cr, cg, cb;  // boosted premultiplied colour
  float wr, wg, wb;  // gather weight
  float ar, ag, ab;  // alpha
  float hr, hg, hb;  // highlight-masked weight; read only when masked
};

// The gather's last step, shared by the scalar and the vectorised gathers so both end in the same arithmetic
// (the CPU passes' order of bokeh_formulas.h): each colour is its weighted mean made premultiplied again by
// its coverage, alpha is the largest coverage, and with a threshold only the highlights' share of the light
// survives.
inline RgbaF FinishGather(const GatherSums& s, float total, bool masked) {
  using namespace formulas;
  const float i = 1.0f / total;
  const float alphaR = GatherCoverageCpu(s.ar, i);
  const float alphaG = GatherCoverageCpu(s.ag, i);
  const float alphaB = GatherCoverageCpu(s.ab, i);
  const float weightR = GatherDivisor(s.wr);
  const float weightG = GatherDivisor(s.wg);
  const float weightB = GatherDivisor(s.wb);
  RgbaF out{GatherColourCpu(s.cr, weightR, alphaR), GatherColourCpu(s.cg, weightG, alphaG),
            GatherColourCpu(s.cb, weightB, alphaB), std::max(alphaR, std::max(alphaG, alphaB))};
  if (masked) {
    const float m = HighlightShare(s.hr, s.hg, s.hb, weightR, weightG, weightB);
    out = {out.r * m, out.g * m, out.b * m, out.a * m};
  }
  return out;
}

// The coverages of a gather made into a pixel by FinishGather, for a render with depth of field that
// composites levels channel by channel: each colour's coverage, masked as FinishGather masks it (so a lone
// level's colour is its coverage times its mean), and their largest, the pixel's alpha.
inline RgbaF GatherCoverages(const GatherSums& s, float total, bool masked) {
  using namespace formulas;
  const float i = 1.0f / total;
  RgbaF out{GatherCoverageCpu(s.ar, i), GatherCoverageCpu(s.ag, i), GatherCoverageCpu(s.ab, i), 0.0f};
  if (masked) {
    const float m =
        HighlightShare(s.hr, s.hg, s.hb, GatherDivisor(s.wr), GatherDivisor(s.wg), GatherDivisor(s.wb));
    out = {out.r * m, out.g * m, out.b * m, 0.0f};
  }
  out.a = std::max(out.r, std::max(out.g, out.b));
  return out;
}

}  // namespace morix
