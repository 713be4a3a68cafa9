#pragma once

#include <cstdint>

namespace morix {

// Size of the banner picture in pixels.
inline constexpr int32_t kBannerWidth = 960;
inline constexpr int32_t kBannerHeight = 240;
// Largest part of the Effect Controls area that the banner fills: a quarter of its pixel size.
inline constexpr int32_t kHeaderWidth = 240;
inline constexpr int32_t kHeaderHeight = 60;

// Where the banner goes in a control area. `scale` scales both axes; the origin is in the scaled
// coordinates, as the host's image drawing expects after the scale transform.
struct BannerPlacement {
  bool draw = false;  // false for an area without width or height
  float scale = 0.0f;
  float originX = 0.0f;
  float originY = 0.0f;
};

// Places the banner in the area (left, top, right, bottom): the area is capped to 240 x 60, the banner is
// scaled to fit it whole, sits against the area's left edge and is centred vertically in the capped height.
// Single-precision float in the order the header drawing is defined. Pure.
BannerPlacement PlaceBanner(int32_t left, int32_t top, int32_t right, int32_t bottom);

}  // namespace morix
