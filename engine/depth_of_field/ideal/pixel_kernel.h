#pragma once

// A pixel's own kernel in the per-source spread: the render's kernel record scaled by the pixel's share of
// the full radius, so that a share of 1 gives the record's very widths and 0 gives no blur at all.

#include <cmath>
#include <cstdint>

#include "engine/kernel/bokeh_formulas.h"
#include "engine/kernel/morix_constants.h"

namespace morix {

// The half-width of a Gaussian blur of `sigma`: 0 below `minimum`, else ceil(3 sigma), in float, as the
// kernel record derives its own.
inline uint32_t BlurHalfWidth(float sigma, float minimum) {
  if (!(sigma >= minimum)) return 0;
  return static_cast<uint32_t>(std::ceil(3.0f * sigma));
}

// The widths of one pixel's kernel at share u, in float: the radii scaled by u, the pre-blur from the scaled
// radii by the record's own rule (0.1 of the radius, at most 0.8, none below 0.05) and the smoothing blur's
// sigma scaled by u (none below 0.4).
struct PixelKernel {
  float radiusX, radiusY;
  float sigmaPreX, sigmaPreY;
  uint32_t tapsPreX, tapsPreY;
  float sigmaX, sigmaY;
  uint32_t tapsX, tapsY;
};

inline PixelKernel PixelKernelAt(const MorixConstants& k, float u) {
  PixelKernel p{};
  p.radiusX = k.radiusX * u;
  p.radiusY = k.radiusY * u;
  p.sigmaPreX = std::fmin(0.1f * p.radiusX, 0.8f);
  p.sigmaPreY = std::fmin(0.1f * p.radiusY, 0.8f);
  p.tapsPreX = BlurHalfWidth(p.sigmaPreX, 0.05f);
  p.tapsPreY = BlurHalfWidth(p.sigmaPreY, 0.05f);
  p.sigmaX = k.sigmaX * u;
  p.sigmaY = k.sigmaY * u;
  p.tapsX = BlurHalfWidth(p.sigmaX, 0.4f);
  p.tapsY = BlurHalfWidth(p.sigmaY, 0.4f);
  return p;
}

// How far past the working image the spread's sources reach: a source whose clamped copy lies this far
// outside can still land a bilinear deposit inside. Per axis, from the full radius and the chroma spread.
struct SpreadMargin {
  int32_t x = 0;
  int32_t y = 0;
};

inline SpreadMargin SpreadMarginOf(const MorixConstants& k) {
  const float reach = formulas::RedTapScale(k.spread);
  return {static_cast<int32_t>(std::ceil(reach * k.radiusX)) + 2,
          static_cast<int32_t>(std::ceil(reach * k.radiusY)) + 2};
}

}  // namespace morix
