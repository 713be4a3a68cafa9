// Where the banner lands in the Effect Controls area: the scale and the origin handed to the host.
#include <gtest/gtest.h>

#include "ui/banner_layout.h"

namespace morix {
namespace {

struct LayoutCase {
  const char* name;
  int32_t left, top, right, bottom;
  // Expected banner rectangle in panel coordinates.
  float drawnLeft, drawnTop, drawnWidth, drawnHeight;
};

// The host draws the image at origin * scale, so the panel position is the origin times the scale.
// Single-precision rounding of the divisions moves that by a few ulps; 1e-3 panel units is far below a pixel.
constexpr float kPanelTolerance = 1e-3f;

const LayoutCase kLayouts[] = {
    {"control_area_240x60", 0, 0, 240, 60, 0, 0, 240, 60},
    {"area_240x60_moved", 12, 34, 252, 94, 12, 34, 240, 60},
    {"larger_area_capped_to_240x60", 10, 20, 310, 100, 10, 20, 240, 60},
    {"narrow_area_centred_vertically", 0, 0, 200, 60, 0, 5, 200, 50},
    {"narrow_area_moved", 30, 40, 230, 100, 30, 45, 200, 50},
    {"low_area_at_top_left", 5, 7, 245, 37, 5, 7, 120, 30},
};

TEST(PlaceBanner, MatchesTable) {
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.name);
    const BannerPlacement p = PlaceBanner(c.left, c.top, c.right, c.bottom);
    ASSERT_TRUE(p.draw);
    EXPECT_NEAR(p.originX * p.scale, c.drawnLeft, kPanelTolerance);
    EXPECT_NEAR(p.originY * p.scale, c.drawnTop, kPanelTolerance);
    EXPECT_NEAR(kBannerWidth * p.scale, c.drawnWidth, kPanelTolerance);
    EXPECT_NEAR(kBannerHeight * p.scale, c.drawnHeight, kPanelTolerance);
  }
}

TEST(PlaceBanner, QuarterScaleForTheFullArea) {
  const BannerPlacement p = PlaceBanner(0, 0, 240, 60);
  EXPECT_EQ(p.scale, 0.25f);
  EXPECT_EQ(p.originX, 0.0f);
  EXPECT_EQ(p.originY, 0.0f);
}

TEST(PlaceBanner, EmptyAreasDrawNothing) {
  const int32_t areas[][4] = {{0, 0, 0, 60}, {0, 0, 240, 0}, {10, 10, 5, 60}, {0, 70, 240, 60}};
  for (const auto& a : areas) {
    EXPECT_FALSE(PlaceBanner(a[0], a[1], a[2], a[3]).draw)
        << a[0] << "," << a[1] << "," << a[2] << "," << a[3];
  }
}

}  // namespace
}  // namespace morix
