#include "highlight.h"

#include <algorithm>
#include <cmath>

namespace morix {
namespace {

constexpr float kMinAlpha = 0.000001f;

}  // namespace

float HighlightBoost(float channel, float alpha, float gain) {
  float v = alpha > kMinAlpha ? channel / alpha : 0.0f;
  v = std::clamp(v, 0.0f, 16.0f);
  const float t = v * v * v;
  return std::floor(t * t * t * gain + 5.0f);
}

float HighlightWeight(const RgbaF& pixel, const MorixConstants& k) {
  const float t = k.threshold;
  if (!(t > 0.0f)) return 1.0f;
  // Green first: the terms are summed largest weight first, as the shader does.
  const float luma =
      pixel.a > kMinAlpha ? (0.7152f * pixel.g + 0.2126f * pixel.r + 0.0722f * pixel.b) / pixel.a : 0.0f;
  // The ramp is never wider than the threshold itself nor than the distance from it to 1.
  const float d = std::min(k.softness, std::min(t, std::max(1.0f - t, 0.0f)));
  if (d < kMinAlpha) return luma >= t ? 1.0f : 0.0f;
  const float x = std::clamp((luma - t) / d, 0.0f, 1.0f);
  return (3.0f - 2.0f * x) * (x * x);
}

}  // namespace morix
