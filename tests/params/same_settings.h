#pragma once

// Whether two sets of engine settings agree member by member, for the front ends' tests that hold their
// defaults to the parameter table's (the host's test spells the table's defaults out once).

#include <gtest/gtest.h>

#include "engine/api/render_settings.h"

namespace morix::test {

inline void ExpectSameSettings(const BokehSettings& got, const BokehSettings& want) {
  EXPECT_EQ(got.radius, want.radius);
  EXPECT_EQ(got.aspect, want.aspect);
  EXPECT_EQ(got.chromaOffset, want.chromaOffset);
  EXPECT_EQ(got.highlightGain, want.highlightGain);
  EXPECT_EQ(got.lumaThreshold, want.lumaThreshold);
  EXPECT_EQ(got.quality, want.quality);
  EXPECT_EQ(got.customSamples, want.customSamples);
  EXPECT_EQ(got.rotation, want.rotation);
  EXPECT_EQ(got.jitter, want.jitter);
  EXPECT_EQ(got.lumaSoftness, want.lumaSoftness);
  EXPECT_EQ(got.mix, want.mix);
  EXPECT_EQ(got.processing, want.processing);
  EXPECT_EQ(got.repeatEdgePixels, want.repeatEdgePixels);
  EXPECT_EQ(got.blades, want.blades);
  EXPECT_EQ(got.bladeCurvature, want.bladeCurvature);
  EXPECT_EQ(got.irisRotation, want.irisRotation);
  EXPECT_EQ(got.disc, want.disc);
}

}  // namespace morix::test
