#include "params/map_resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace morix {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// Pixel centres fall on pixel centres: a target pixel's centre at (x + 0.5) x from / to - 0.5 in source
// pixels, beyond the outer centres the edge pixel, and each value the weighted pair (or four) around it.
TEST(ResampleBilinear, PixelCentresMeetAndTheEdgesHold) {
  const struct {
    const char* name;
    std::vector<float> values;
    int32_t width, height, toWidth, toHeight;
    std::vector<float> want;
  } cases[] = {
      {"same_size_unchanged", {0.25f, kInf, -3.0f, 1.0f}, 2, 2, 2, 2, {0.25f, kInf, -3.0f, 1.0f}},
      {"row_doubled", {0.0f, 1.0f}, 2, 1, 4, 1, {0.0f, 0.25f, 0.75f, 1.0f}},
      {"column_doubled", {0.0f, 1.0f}, 1, 2, 1, 4, {0.0f, 0.25f, 0.75f, 1.0f}},
      {"row_halved", {0.0f, 1.0f, 2.0f, 3.0f}, 4, 1, 2, 1, {0.5f, 2.5f}},
      {"square_to_one_pixel", {0.0f, 1.0f, 2.0f, 3.0f}, 2, 2, 1, 1, {1.5f}},
      {"one_pixel_everywhere", {7.0f}, 1, 1, 3, 2, {7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f}},
      // The sky stays infinite where it weighs and does not reach the pixel that only its neighbour covers.
      {"infinity_stays_far", {1.0f, kInf}, 2, 1, 4, 1, {1.0f, kInf, kInf, kInf}},
      {"three_to_two", {0.0f, 3.0f, 6.0f}, 3, 1, 2, 1, {0.75f, 5.25f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> got = ResampleBilinear(c.values, c.width, c.height, c.toWidth, c.toHeight);
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      if (std::isinf(c.want[i])) {
        EXPECT_EQ(got[i], c.want[i]) << i;
      } else {
        EXPECT_NEAR(got[i], c.want[i], 1e-6f) << i;
      }
    }
  }
}

}  // namespace
}  // namespace morix
