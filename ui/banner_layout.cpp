/*
 * Fits the banner into a control area and gives its origin in pre-scale units.
 */
#include "ui/banner_layout.h"

#include <algorithm>

namespace morix {

BannerPlacement PlaceBanner(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  const float w = static_cast<float>(std::min(right - left, kHeaderWidth));
  const float h = static_cast<float>(std::min(bottom - top, kHeaderHeight));
  // Also keeps s above zero for the divisions below.
  if (w <= 0.0f || h <= 0.0f) return {};
  const float s = std::min(h / static_cast<float>(kBannerHeight), w / static_cast<float>(kBannerWidth));
  BannerPlacement placement;
  placement.draw = true;
  placement.scale = s;
  placement.originX = static_cast<float>(left) / s;
  // A 120 x 60 area at top 0 gives s = 0.125, a 15 pixel margin and originY = 15 / 0.125 = 120.
  placement.originY = ((h - static_cast<float>(kBannerHeight) * s) * 0.5f + static_cast<float>(top)) / s;
  return placement;
}

}  // namespace morix
