#pragma once

// The last step of the per-pixel blur's spread, shared by the reference and the fast form so both end in
// the same arithmetic: the sums one output pixel received, split by depth, made into its pixel.

#include <algorithm>

#include "engine/bokeh_formulas.h"
#include "engine/image_types.h"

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

// Deposits at one output pixel: from sources at its own depth or nearer, and from sources behind it.
struct DefocusSums {
  GroupSums nearer;
  GroupSums behind;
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

// The share of the nearer group in the pixel: the green tap weight it received over a full kernel's, at
// most 1. What lies behind shows through the rest.
inline float NearerShare(const DefocusSums& s, float kernelTotal) {
  return std::min(s.nearer.t[1] / kernelTotal, 1.0f);
}

inline float GroupRadius(const GroupSums& s) {
  return s.t[1] > 0.0f ? s.radius / s.t[1] : 0.0f;
}

// The pixel: the nearer group over what lies behind, which shows through as much as the nearer group falls
// short of a full kernel; the nearer group alone when nothing from behind arrived. `radius` receives the
// pixel's share of the full radius for the smoothing blur, mixed in the same proportion.
inline RgbaF FinishDefocus(const DefocusSums& s, float kernelTotal, bool masked, float& radius) {
  const RgbaF nearer = FinishGroup(s.nearer, masked);
  if (!(s.behind.t[1] > 0.0f)) {
    radius = GroupRadius(s.nearer);
    return nearer;
  }
  const float k = NearerShare(s, kernelTotal);
  const float rest = 1.0f - k;
  const RgbaF behind = FinishGroup(s.behind, masked);
  radius = GroupRadius(s.nearer) * k + GroupRadius(s.behind) * rest;
  return {nearer.r * k + behind.r * rest, nearer.g * k + behind.g * rest, nearer.b * k + behind.b * rest,
          nearer.a * k + behind.a * rest};
}

}  // namespace morix
