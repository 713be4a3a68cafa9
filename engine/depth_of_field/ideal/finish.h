#pragma once

// The last step of the per-source spread, shared by its reference and its fast form so both end in the same
// arithmetic: the sums one output pixel received, split by depth, made into its pixel.

#include <algorithm>

#include "engine/api/image_types.h"
#include "engine/depth_of_field/group_sums.h"

namespace morix {

// Deposits at one output pixel: from sources at its own depth or nearer, and from sources behind it.
struct DefocusSums {
  GroupSums nearer;
  GroupSums behind;
};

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
