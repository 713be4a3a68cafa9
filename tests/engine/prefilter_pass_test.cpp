/*
 * Runs Prefilter on tiny images and compares its three planes with values worked out by hand,
 * covering the gain, the threshold weight and a nearly transparent pixel.
 */
#include "engine/reference/prefilter_pass.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "engine/kernel/highlight.h"
#include "tests/engine/test_images.h"

namespace morix {
namespace {

TEST(Prefilter, WritesTheThreePlanes) {
  WorkImage input(2, 1);
  input.At(0, 0) = {1.0f, 0.5f, 0.25f, 0.5f};  // unpremultiplied 2, 1, 0.5
  // Dividing 0.3 by this alpha would give 600000, far over the threshold, yet plane C must stay
  // zero: so small an alpha must not yield a highlight.
  input.At(1, 0) = {0.3f, 0.3f, 0.3f, 0.0000005f};
  MorixConstants k{};
  k.gain = 1.0f;
  k.threshold = 0.9f;
  k.softness = 0.0f;
  const PlaneSet planes = Prefilter(input, k);
  // Luma of (2, 1, 0.5) is 0.7152 + 0.4252 + 0.0361 > 0.9: h = 1. Boosts 517, 6, 5.
  EXPECT_EQ(planes.planeA.At(0, 0), (RgbaF{517.0f, 3.0f, 1.25f, 0.5f}));
  EXPECT_EQ(planes.planeB.At(0, 0), (RgbaF{258.5f, 3.0f, 2.5f, 0.0f}));
  EXPECT_EQ(planes.planeC.At(0, 0), (RgbaF{258.5f, 3.0f, 2.5f, 0.0f}));
  // A nearly transparent pixel: boosts 5, no highlight.
  EXPECT_EQ(planes.planeA.At(1, 0), (RgbaF{1.5f, 1.5f, 1.5f, 0.0000005f}));
  EXPECT_EQ(planes.planeB.At(1, 0), (RgbaF{0.0000025f, 0.0000025f, 0.0000025f, 0.0f}));
  EXPECT_EQ(planes.planeC.At(1, 0), RgbaF{});

  k.gain = 0.0f;
  k.threshold = 0.0f;
  const PlaneSet plain = Prefilter(input, k);
  // With no gain each boost is 5, so plane A is 5 times the premultiplied colour and plane B is 5
  // * alpha 0.5 = 2.5.
  EXPECT_EQ(plain.planeA.At(0, 0), (RgbaF{5.0f, 2.5f, 1.25f, 0.5f}));
  EXPECT_EQ(plain.planeB.At(0, 0), (RgbaF{2.5f, 2.5f, 2.5f, 0.0f}));
  EXPECT_EQ(plain.planeC.At(0, 0), plain.planeB.At(0, 0));  // h is 1 without a threshold
}

TEST(Prefilter, MasksPlaneCByTheHighlightWeight) {
  MorixConstants k{};
  k.threshold = 0.5f;
  // The grey 0.55 lies halfway up the ramp from 0.5 to 0.6, which gives a weight of 0.5.
  k.softness = 0.1f;
  const WorkImage input = test::MakeFlat(3, 130, {0.55f, 0.55f, 0.55f, 1.0f});  // 130 rows: several threads
  const PlaneSet planes = Prefilter(input, k);
  for (int32_t y : {0, 64, 129}) {
    const RgbaF c = planes.planeC.At(2, y);
    EXPECT_NEAR(c.r, 2.5f, 1e-5f);  // 5 * 0.5
    EXPECT_EQ(c.r, planes.planeB.At(2, y).r * HighlightWeight(input.At(2, y), k));
  }
}

}  // namespace
}  // namespace morix
