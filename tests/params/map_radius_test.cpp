#include "params/map_radius.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace morix {
namespace {

// The sign says the side of the focus, the size is the thin lens's circle of confusion, and the near side is
// capped where the rule says.
TEST(MapRadius, SignedRadiusByKindSideAndLimit) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    MapRule rule;
    float stored;
    float want;
  };
  const Case cases[] = {
      {"blur_behind", {MapKind::Blur, 10.0f, 0.25f}, 0.75f, 5.0f},
      {"blur_in_front", {MapKind::Blur, 10.0f, 0.25f}, 0.0f, -2.5f},
      {"blur_in_focus", {MapKind::Blur, 10.0f, 0.25f}, 0.25f, 0.0f},
      {"blur_beyond_one_is_capped", {MapKind::Blur, 10.0f, 0.0f}, 3.0f, 10.0f},
      {"blur_inverted_reads_1_minus_m", {MapKind::Blur, 10.0f, 0.25f, true}, 0.25f, 5.0f},
      {"blur_near_cap", {MapKind::Blur, 10.0f, 1.0f}, -2.0f, -10.0f},
      {"blur_near_limit_2", {MapKind::Blur, 10.0f, 1.0f, false, 2.0f}, -0.5f, -15.0f},
      {"depth_behind", {MapKind::Depth, 20.0f, 4.0f}, 8.0f, 10.0f},
      {"depth_in_front", {MapKind::Depth, 20.0f, 4.0f}, 3.2f, -5.0f},
      {"depth_at_infinity", {MapKind::Depth, 20.0f, 4.0f}, inf, 20.0f},
      {"depth_near_capped", {MapKind::Depth, 20.0f, 4.0f}, 1.0f, -20.0f},
      {"depth_thin_lens_uncapped", {MapKind::Depth, 20.0f, 4.0f, false, 100.0f}, 1.0f, -60.0f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(SignedMapRadius(MapValue(c.stored, c.rule), c.rule), c.want) << c.name;
  }
  EXPECT_TRUE(std::isnan(SignedMapRadius(std::numeric_limits<float>::quiet_NaN(), cases[0].rule)));
}

// The view places the plane where the caller says and its largest size counts both sides.
TEST(MapRadius, PlanesViewAndLargest) {
  const MapRule rule{MapKind::Blur, 8.0f, 0.5f};
  const std::vector<float> stored = {0.0f, 0.5f, 0.75f, 1.0f, std::numeric_limits<float>::quiet_NaN(), 0.25f};
  const MapPlanes planes = MakeMapPlanes(stored, 3, 2, rule, -4, 7);
  const DefocusMap view = planes.View();
  EXPECT_EQ(view.width, 3);
  EXPECT_EQ(view.height, 2);
  EXPECT_EQ(view.stride, 3);
  EXPECT_EQ(view.originX, -4);
  EXPECT_EQ(view.originY, 7);
  EXPECT_EQ(view.radius[0], -4.0f);
  EXPECT_EQ(view.radius[2], 2.0f);
  EXPECT_EQ(view.radius[5], -2.0f);
  EXPECT_EQ(planes.Largest(), 4.0f);
}

}  // namespace
}  // namespace morix
