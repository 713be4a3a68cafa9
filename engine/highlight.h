#pragma once

#include <algorithm>
#include <cmath>

#include "image_types.h"
#include "morix_constants.h"

namespace morix {

// Alpha at or below this counts as transparent: a colour divided by it would be meaningless.
inline constexpr float kHighlightMinAlpha = 0.000001f;

// floor(x) for x >= 0 (infinity included), from additions and comparisons only: the compiler vectorises it
// where it would not vectorise std::floor without relaxing its floating-point rules. Adding 2^23 rounds
// every x below 2^23 to its nearest whole number; one step down where that rounded up gives the floor, and
// from 2^23 up every float is whole already. Checked against std::floor on every non-negative float.
inline float FloorNonNegative(float x) {
  constexpr float kWhole = 8388608.0f;  // 2^23
  const float nearest = (x + kWhole) - kWhole;
  const float below = nearest > x ? nearest - 1.0f : nearest;
  return x < kWhole ? below : x;
}

// The boost factor of one channel: floor(v^9 * gain + 5) with v = channel / alpha clamped to [0, 16], and
// v = 0 when alpha is at or below 1e-6. `gain` is not negative (the kernel clamps it to [0, 10000]). At least
// 5; grows in whole steps. Pure, thread-safe. Inline so the
// prefilter's row loops vectorise across pixels; the division by a replaced alpha keeps the loop free of a
// branch that could divide by zero, and gives the same value wherever alpha counts.
inline float HighlightBoost(float channel, float alpha, float gain) {
  const bool opaque = alpha > kHighlightMinAlpha;
  const float quotient = channel / (opaque ? alpha : 1.0f);
  float v = opaque ? quotient : 0.0f;
  v = std::clamp(v, 0.0f, 16.0f);
  const float t = v * v * v;
  return FloorNonNegative(t * t * t * gain + 5.0f);
}

// The highlight mask of one premultiplied pixel, in [0, 1]: 1 when `k.threshold` is not above 0; otherwise
// a smoothstep of the pixel's Rec. 709 luma (unpremultiplied) from the threshold to the threshold plus the
// ramp width, or a hard step when the ramp is narrower than 1e-6. Reads only `threshold` and `softness`.
// Pure, thread-safe.
inline float HighlightWeight(const RgbaF& pixel, const MorixConstants& k) {
  const float t = k.threshold;
  if (!(t > 0.0f)) return 1.0f;
  // Green first: the terms are summed largest weight first, as the shader does.
  const bool opaque = pixel.a > kHighlightMinAlpha;
  const float weighted = 0.7152f * pixel.g + 0.2126f * pixel.r + 0.0722f * pixel.b;
  const float quotient = weighted / (opaque ? pixel.a : 1.0f);
  const float luma = opaque ? quotient : 0.0f;
  // The ramp is never wider than the threshold itself nor than the distance from it to 1.
  const float d = std::min(k.softness, std::min(t, std::max(1.0f - t, 0.0f)));
  if (d < kHighlightMinAlpha) return luma >= t ? 1.0f : 0.0f;
  const float x = std::clamp((luma - t) / d, 0.0f, 1.0f);
  return (3.0f - 2.0f * x) * (x * x);
}

}  // namespace morix
