#pragma once

// Sums gathered over a group of sources at one output pixel, and the pixel they make as the uniform gather
// makes its sums into one: the per-source spread's depth groups and the layered model's fill share them.

#include <algorithm>

#include "engine/api/image_types.h"
#include "engine/kernel/bokeh_formulas.h"

namespace morix {

// What the deposits of one group left at one output pixel, per colour channel (each channel lands on its
// own chroma-scaled positions): boosted colour, gather weight, alpha, the bare tap weight, highlight-masked
// weight; and the share of the full radius of the deposits' sources, weighted by the green tap weight.
struct GroupSums {
  float c[3];
  float w[3];
  float a[3];
  float t[3];
  float h[3];
  float radius;
};

// One group made into a pixel as the uniform gather makes its sums into one: each colour is its weighted
// mean made premultiplied again by its coverage, alpha is the largest coverage, and with a threshold only the
// highlights' share survives. The coverage is the alpha sum over the tap weight the channel received (the
// uniform gather's total, where every tap lands once), so an opaque layer stays opaque however the radius
// varies; a channel that received nothing has coverage 0.
inline RgbaF FinishGroup(const GroupSums& s, bool masked) {
  using namespace formulas;
  float coverage[3];
  float divisor[3];
  float colour[3];
  for (int c = 0; c < 3; ++c) {
    coverage[c] = s.t[c] > 0.0f ? s.a[c] / s.t[c] : 0.0f;
    divisor[c] = GatherDivisor(s.w[c]);
    colour[c] = GatherColourCpu(s.c[c], divisor[c], coverage[c]);
  }
  RgbaF out{colour[0], colour[1], colour[2], std::max(coverage[0], std::max(coverage[1], coverage[2]))};
  if (masked) {
    const float m = HighlightShare(s.h[0], s.h[1], s.h[2], divisor[0], divisor[1], divisor[2]);
    out = {out.r * m, out.g * m, out.b * m, out.a * m};
  }
  return out;
}

}  // namespace morix
