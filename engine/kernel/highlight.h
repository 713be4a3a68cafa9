#pragma once

#include "engine/api/image_types.h"
#include "engine/kernel/bokeh_formulas.h"
#include "engine/kernel/morix_constants.h"

namespace morix {

// The boost factor of one premultiplied channel: formulas::BoostFactor of channel / alpha, the value 0 when
// alpha is at or below 1e-6. `gain` is not negative (the kernel clamps it to [0, 10000]). Pure, thread-safe.
// Inline so the prefilter's row loops vectorise across pixels.
inline float HighlightBoost(float channel, float alpha, float gain) {
  return formulas::BoostFactor(formulas::StraightValue(channel, alpha), gain);
}

// The highlight mask of one premultiplied pixel, in [0, 1]: 1 when `k.threshold` is not above 0; otherwise
// formulas::HighlightRamp of its luma, in the CPU passes' order (formulas::LumaOfPremultiplied; the shader
// sums in another order, see bokeh_formulas.h). Reads only `threshold` and `softness`. Pure, thread-safe.
inline float HighlightWeight(const RgbaF& pixel, const MorixConstants& k) {
  const float t = k.threshold;
  if (!(t > 0.0f)) return 1.0f;
  return formulas::HighlightRamp(formulas::LumaOfPremultiplied(pixel.r, pixel.g, pixel.b, pixel.a), t,
                                 k.softness);
}

}  // namespace morix
