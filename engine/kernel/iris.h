#pragma once

// The lens's iris: the outline within the unit disc to which the kernel's taps are drawn in, a polygon of
// straight or bowed sides, or the disc itself.

#include <cstdint>

#include "engine/api/render_settings.h"

namespace morix {

inline constexpr int32_t kMinBlades = 3;
inline constexpr int32_t kMaxBlades = 16;

struct IrisShape {
  int32_t blades = 0;      // 0: the disc; otherwise kMinBlades..kMaxBlades
  double curvature = 0.0;  // 0: straight sides; 1: the disc
  double rotation = 0.0;   // radians, counter-clockwise on screen; at 0 a corner points along +x
};

// The iris of `settings` as the kernel draws it: fewer than 3 blades is the disc, more than 16 count as 16,
// the curvature is clamped to [0, 1] (NaN counts as 0), the rotation is reduced modulo 360 degrees as the
// sampling rotation is and turned into radians. Pure.
IrisShape IrisOf(const BokehSettings& settings);

// The iris's distance from the centre in the direction `theta` (radians, counter-clockwise on screen, as a
// tap's angle), on the unit disc's scale: (1 - curvature) times the polygon's distance plus the curvature.
// 1 at the corners, whose points lie on the unit circle, and in every direction for the disc. Pure.
double IrisReach(const IrisShape& iris, double theta);

}  // namespace morix
