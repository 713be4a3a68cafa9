// The formulas that the CPU passes and the compute shader (gpu/shader/morix_bokeh.hlsl) share, written once
// in the subset of C++ and HLSL that both compile: scalar floats, plain functions, the preprocessor. A few
// macros below bridge the two languages; nothing else may differ between them.
//
// Where the two paths evaluate a formula in different orders, both orders live here side by side, each named
// after its path, and neither may be "tidied" into the other: the CPU passes are checked bit for bit against
// their reference and the shader against the CPU within a tolerance, and either change would move bits.
//   - Luma: the CPU sums the weighted premultiplied channels green first and divides by alpha last
//     (LumaOfPremultiplied); the shader divides by alpha first and sums red first (LumaOfStraight).
//   - The gather's colour: the CPU divides the colour sum by its weight, then scales by the coverage, which
//   is
//     the alpha sum times the reciprocal of the total (GatherColourCpu, GatherCoverageCpu); the shader
//     scales first and divides the coverage by the total (GatherColourShader, GatherCoverageShader).
//   - The blur weights: exp((k * c) * k) on the CPU (BlurWeightCpu), exp(c * (j * j)) in the shader
//     (BlurWeightShader), with the same c; the CPU then scales each sum by the reciprocal of the weights'
//     total, the shader divides by the total.
//
// An include guard rather than `#pragma once`: the shader compilers do not all know the pragma.
#ifndef MORIX_ENGINE_BOKEH_FORMULAS_H
#define MORIX_ENGINE_BOKEH_FORMULAS_H

#if defined(__cplusplus)
#include <algorithm>
#include <cmath>

// C++: pure inline functions in namespace morix::formulas, which alone sees the standard functions under
// HLSL's names; `precise` (HLSL's "do not fuse these products") has no C++ counterpart and is empty here.
#define MORIX_FORMULA inline
#define MORIX_PRECISE
#define MORIX_FORMULAS_BEGIN  \
  namespace morix::formulas { \
  using std::clamp;           \
  using std::exp;             \
  using std::max;             \
  using std::min;
#define MORIX_FORMULAS_END }
#else
#define MORIX_FORMULA
#define MORIX_PRECISE precise
#define MORIX_FORMULAS_BEGIN
#define MORIX_FORMULAS_END
#endif

MORIX_FORMULAS_BEGIN

#if defined(__cplusplus)
// floor(x) for x >= 0 (infinity included), from additions and comparisons only: the compiler vectorises it
// where it would not vectorise std::floor without relaxing its floating-point rules. Adding 2^23 rounds
// every x below 2^23 to its nearest whole number; one step down where that rounded up gives the floor, and
// from 2^23 up every float is whole already. Checked against std::floor on every non-negative float.
MORIX_FORMULA float FloorNonNegative(float x) {
  const float kWhole = 8388608.0f;  // 2^23
  const float nearest = (x + kWhole) - kWhole;
  const float below = nearest > x ? nearest - 1.0f : nearest;
  return x < kWhole ? below : x;
}
#else
float FloorNonNegative(float x) {
  return floor(x);
}
#endif

// Alpha at or below this counts as transparent: a colour divided by it would be meaningless.
static const float kHighlightMinAlpha = 0.000001f;

// A premultiplied value made straight: value / alpha, or 0 where alpha counts as transparent. The division
// by a replaced alpha keeps the CPU's row loops free of a branch that could divide by zero, and gives the
// same value wherever alpha counts.
MORIX_FORMULA float StraightValue(float value, float alpha) {
  const bool opaque = alpha > kHighlightMinAlpha;
  const float quotient = value / (opaque ? alpha : 1.0f);
  return opaque ? quotient : 0.0f;
}

// The boost factor of every channel without the highlight boost (a gain of 0), and the least one with it.
static const float kBaseBoost = 5.0f;

// The boost factor of one channel from its straight value: floor(v^9 * boostGain + kBaseBoost) with v
// clamped to [0, 16], the ninth power formed as (v^3)^3. At least kBaseBoost for a gain that is not
// negative; grows in whole steps.
MORIX_FORMULA float BoostFactor(float straight, float boostGain) {
  MORIX_PRECISE float v = clamp(straight, 0.0f, 16.0f);
  MORIX_PRECISE float t = v * v * v;
  MORIX_PRECISE float t9 = t * t * t;
  return FloorNonNegative(t9 * boostGain + kBaseBoost);
}

// The chroma spread's scales of the tap offsets: red samples reach 1 + spread of the radius, blue 1 - spread,
// green the radius itself. The kernel's reach is the red one.
MORIX_FORMULA float RedTapScale(float spread) {
  return 1.0f + spread;
}
MORIX_FORMULA float BlueTapScale(float spread) {
  return 1.0f - spread;
}

// Rec. 709 luma of a premultiplied pixel, made straight: green term first, then red, then blue, and divided
// by alpha last (0 where alpha counts as transparent). The CPU passes' order.
MORIX_FORMULA float LumaOfPremultiplied(float r, float g, float b, float a) {
  const float weighted = 0.7152f * g + 0.2126f * r + 0.0722f * b;
  return StraightValue(weighted, a);
}

// Rec. 709 luma of a colour already made straight: red term first. The shader's order.
MORIX_FORMULA float LumaOfStraight(float r, float g, float b) {
  MORIX_PRECISE float luma = 0.2126f * r + 0.7152f * g + 0.0722f * b;
  return luma;
}

// The highlight weight of a luma, in [0, 1], for a threshold above 0: a smoothstep from the threshold to the
// threshold plus the ramp width, or a hard step when the ramp is narrower than 1e-6. The ramp is never wider
// than the threshold itself nor than the distance from it to 1.
MORIX_FORMULA float HighlightRamp(float luma, float lumaThreshold, float lumaSoftness) {
  const float d = min(lumaSoftness, min(lumaThreshold, max(1.0f - lumaThreshold, 0.0f)));
  if (d < kHighlightMinAlpha) return luma >= lumaThreshold ? 1.0f : 0.0f;
  const float x = clamp((luma - lumaThreshold) / d, 0.0f, 1.0f);
  return (3.0f - 2.0f * x) * (x * x);
}

// A bilinear sample, one axis at a time: the position in pixels (pixel x sits at x) clamped to [0, last] so
// that a sample outside the image repeats its edge pixel, the lower of the two pixels it lies between, and
// its fraction towards the upper one. The comparisons are written so that a NaN position lands on 0 instead
// of reaching the integer conversion; above 2^24 pixels the float edge may round past the last pixel, and
// the integer bound keeps the reads inside.
MORIX_FORMULA float EdgeClampedPosition(float position, float last) {
  const float above = position > 0.0f ? position : 0.0f;
  return above < last ? above : last;
}
MORIX_FORMULA int LowerPixel(float clamped, int lastPixel) {
  return min(int(clamped), lastPixel);
}
MORIX_FORMULA float PixelFraction(float clamped, int lower) {
  MORIX_PRECISE float fraction = clamped - float(lower);
  return fraction;
}

// One channel of a bilinear sample from its four pixels: along x on both rows, then along y. Unfused, so
// that the shader's samples round as the CPU's do.
MORIX_FORMULA float Bilerp(float p00, float p10, float p01, float p11, float tx, float ty) {
  MORIX_PRECISE float top = p00 + (p10 - p00) * tx;
  MORIX_PRECISE float bottom = p01 + (p11 - p01) * tx;
  MORIX_PRECISE float mixed = top + (bottom - top) * ty;
  return mixed;
}

// The gather's last step. Below its weight floor a channel's weight sum counts as the floor, so a
// neighbourhood without weight gives colour 0.
static const float kGatherWeightFloor = 1e-12f;

MORIX_FORMULA float GatherDivisor(float weightSum) {
  return max(weightSum, kGatherWeightFloor);
}

// A channel's coverage (its alpha): the alpha sum over the taps' total. CPU: times the reciprocal.
MORIX_FORMULA float GatherCoverageCpu(float alphaSum, float inverseTotal) {
  return alphaSum * inverseTotal;
}
// Shader: divided by the total.
MORIX_FORMULA float GatherCoverageShader(float alphaSum, float total) {
  return alphaSum / total;
}

// A channel's colour: the weighted mean of the straight channel made premultiplied again by its coverage.
// CPU: the mean first.
MORIX_FORMULA float GatherColourCpu(float colourSum, float divisor, float coverage) {
  return colourSum / divisor * coverage;
}
// Shader: the coverage first.
MORIX_FORMULA float GatherColourShader(float colourSum, float divisor, float coverage) {
  return coverage * colourSum / divisor;
}

// With a threshold, how much of a pixel's light came from highlights: the largest of the channels' highlight
// shares, clamped to [0, 1]. Every channel of the result is multiplied by it.
MORIX_FORMULA float HighlightShare(float hr, float hg, float hb, float dr, float dg, float db) {
  return clamp(max(hr / dr, max(hg / dg, hb / db)), 0.0f, 1.0f);
}

// The Gaussian blur's exponent scale c = -0.5 / sigma^2.
MORIX_FORMULA float BlurExponentScale(float sigma) {
  return -0.5f / (sigma * sigma);
}

// The weight of a tap k pixels from the centre (not normalised). CPU: exp((k * c) * k).
MORIX_FORMULA float BlurWeightCpu(float k, float c) {
  return exp((k * c) * k);
}
// Shader: exp(c * k^2), the square taken in integers.
MORIX_FORMULA float BlurWeightShader(int j, float c) {
  return exp(c * float(j * j));
}

MORIX_FORMULAS_END

#endif  // MORIX_ENGINE_BOKEH_FORMULAS_H
