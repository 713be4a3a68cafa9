#include "engine/kernel/highlight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace morix {
namespace {

TEST(HighlightBoost, GrowsWithTheNinthPowerOfTheUnpremultipliedChannel) {
  struct Case {
    const char* name;
    float channel, alpha, gain, factor;
  };
  const Case cases[] = {
      {"gain_zero_is_five", 0.9f, 1.0f, 0.0f, 5.0f},
      {"red_one_gain_one", 1.0f, 1.0f, 1.0f, 6.0f},
      {"premultiplied_half_is_one", 0.5f, 0.5f, 1.0f, 6.0f},
      {"red_two", 2.0f, 1.0f, 1.0f, 517.0f},
      {"red_twenty_counts_as_sixteen", 20.0f, 1.0f, 1.0f, 68719476736.0f},  // floor(16^9 + 5) in float
      {"tiny_alpha_counts_as_zero", 1.0f, 0.0000005f, 1.0f, 5.0f},
      {"negative_colour_counts_as_zero", -3.0f, 1.0f, 100.0f, 5.0f},
      {"floor_not_round", 0.95f, 1.0f, 1.0f, 5.0f},  // 0.95^9 = 0.63: 5.63 floors to 5
      {"whole_steps", 1.1f, 1.0f, 10.0f, 28.0f},     // 1.1^9 * 10 = 23.58: 28.58 floors to 28
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HighlightBoost(c.channel, c.alpha, c.gain), c.factor);
  }
  EXPECT_EQ(HighlightBoost(20.0f, 1.0f, 1.0f), HighlightBoost(16.0f, 1.0f, 1.0f));
}

// The boost's floor is built from additions so that it vectorises; it must be std::floor on every value the
// boost can produce: the edges of its method (around 2^23), halves that round-to-even would get wrong, huge
// values and infinity, and a sweep through the bit patterns of all non-negative floats.
TEST(FloorNonNegative, EqualsStdFloor) {
  const float edges[] = {0.0f,
                         0.5f,
                         1.0f,
                         1.5f,
                         2.5f,
                         5.63f,
                         4194303.5f,
                         8388607.5f,
                         8388607.0f,
                         8388608.0f,
                         8388609.0f,
                         16777217.0f,
                         6.8719477e10f,
                         3.4028235e38f,
                         std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::denorm_min(),
                         std::nextafter(1.0f, 0.0f)};
  for (float x : edges) EXPECT_EQ(formulas::FloorNonNegative(x), std::floor(x)) << x;
  int wrong = 0;
  for (uint32_t bits = 0; bits <= 0x7f800000u; bits += 61) {
    float x;
    std::memcpy(&x, &bits, sizeof x);
    if (formulas::FloorNonNegative(x) != std::floor(x)) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
}

// The luma of a grey pixel equals its level exactly in float, so these cases sit exactly on the edges.
TEST(HighlightWeight, RampAboveTheThreshold) {
  struct Case {
    const char* name;
    float threshold, softness, luma, weight;
  };
  const Case cases[] = {
      {"at_threshold", 0.5f, 0.1f, 0.5f, 0.0f},
      {"mid_ramp", 0.5f, 0.1f, 0.55f, 0.5f},
      {"ramp_end", 0.5f, 0.1f, 0.6f, 1.0f},
      {"above_ramp", 0.5f, 0.1f, 0.9f, 1.0f},
      {"below", 0.5f, 0.1f, 0.25f, 0.0f},
      {"ramp_narrowed_to_distance_to_one", 0.95f, 0.1f, 0.975f, 0.5f},
      {"narrowed_ramp_ends_at_one", 0.95f, 0.1f, 1.0f, 1.0f},
      {"ramp_narrowed_to_threshold", 0.05f, 0.5f, 0.075f, 0.5f},
      {"softness_zero_steps_at_threshold", 0.5f, 0.0f, 0.5f, 1.0f},
      {"softness_zero_below", 0.5f, 0.0f, 0.4999f, 0.0f},
      {"threshold_above_one_is_a_step", 1.5f, 0.1f, 1.5f, 1.0f},
      {"threshold_above_one_below", 1.5f, 0.1f, 1.49f, 0.0f},
      {"threshold_zero_is_off", 0.0f, 0.1f, 0.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MorixConstants k{};
    k.threshold = c.threshold;
    k.softness = c.softness;
    // Premultiplied at alpha 0.5: the weight must look at the colour divided by alpha.
    const RgbaF pixel{c.luma * 0.5f, c.luma * 0.5f, c.luma * 0.5f, 0.5f};
    EXPECT_NEAR(HighlightWeight(pixel, k), c.weight, 2e-6f);
  }
}

TEST(HighlightWeight, UsesRec709LumaAndIgnoresNearZeroAlpha) {
  MorixConstants k{};
  k.threshold = 0.5f;
  k.softness = 0.0f;
  EXPECT_EQ(HighlightWeight({0.0f, 0.7f, 0.0f, 1.0f}, k), 1.0f);  // green alone: 0.50064
  EXPECT_EQ(HighlightWeight({1.0f, 0.0f, 1.0f, 1.0f}, k), 0.0f);  // red and blue: 0.2848
  EXPECT_EQ(HighlightWeight({1.0f, 1.0f, 1.0f, 0.0000005f}, k), 0.0f);
  EXPECT_EQ(HighlightWeight({1.0f, 1.0f, 1.0f, 0.0f}, k), 0.0f);
}

}  // namespace
}  // namespace morix
