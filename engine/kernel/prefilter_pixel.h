#pragma once

// The prefilter of one pixel (stage 0): its three plane values. One home for the scalar prefilter pass and
// for every other reader of a single pixel's planes (the depth-of-field fill), so they share its arithmetic.

#include "engine/api/image_types.h"
#include "engine/kernel/bokeh_formulas.h"
#include "engine/kernel/highlight.h"
#include "engine/kernel/morix_constants.h"

namespace morix {

struct PrefilteredPixel {
  RgbaF a;         // planeA: boosted premultiplied colour, alpha
  RgbaF b;         // planeB: alpha times boost; alpha 0
  RgbaF c;         // planeC: planeB times the highlight mask; alpha 0
  float boost[3];  // the boost factors of red, green and blue
};

// The boost factors are HighlightBoost of each channel when `k.gain` > 0, else 5; the mask is HighlightWeight
// when `k.threshold` > 0, else 1. The products in the order written (planeC: a * k first, then * h). Pure.
inline PrefilteredPixel PrefilterPixel(const RgbaF& p, const MorixConstants& k) {
  float kR = formulas::kBaseBoost;
  float kG = formulas::kBaseBoost;
  float kB = formulas::kBaseBoost;
  if (k.gain > 0.0f) {
    kR = HighlightBoost(p.r, p.a, k.gain);
    kG = HighlightBoost(p.g, p.a, k.gain);
    kB = HighlightBoost(p.b, p.a, k.gain);
  }
  const float h = k.threshold > 0.0f ? HighlightWeight(p, k) : 1.0f;
  return {{p.r * kR, p.g * kG, p.b * kB, p.a},
          {p.a * kR, p.a * kG, p.a * kB, 0.0f},
          {p.a * kR * h, p.a * kG * h, p.a * kB * h, 0.0f},
          {kR, kG, kB}};
}

}  // namespace morix
