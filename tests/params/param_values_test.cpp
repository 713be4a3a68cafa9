#include "params/param_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace morix {
namespace {

TEST(ParamValues, TheDefaultsBecomeTheEffectsDefaultSettings) {
  const BokehSettings s = SettingsFromValues(ParamValues{});
  EXPECT_EQ(s.radius, 15.0f);
  EXPECT_EQ(s.aspect, 1.0f);
  EXPECT_EQ(s.chromaOffset, 1.0f);
  EXPECT_EQ(s.highlightGain, 0.0f);
  EXPECT_EQ(s.lumaThreshold, 0.0f);
  EXPECT_EQ(s.lumaSoftness, 0.099999994f) << "10 percent times the float 0.01";
  EXPECT_EQ(s.jitter, 0.0f);
  EXPECT_EQ(s.rotation, 0.0f);
  EXPECT_EQ(s.mix, 1.0f);
  EXPECT_EQ(s.quality, 1);
  EXPECT_EQ(s.customSamples, 300);
  EXPECT_EQ(s.processing, ProcessingMode::Auto);
  EXPECT_TRUE(s.repeatEdgePixels);
}

// The edges of each conversion: choices out of range, counts that do not count, NaN and huge counts.
TEST(ParamValues, ChoicesAndCountsConvertAtTheirEdges) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double quality, samples, processing;
    int32_t wantQuality, wantSamples;
    ProcessingMode wantProcessing;
  };
  const Case cases[] = {
      {-1, 50, 0, 0, 300, ProcessingMode::Auto},       // below the first preset: the first
      {7, 50, 1, 4, 50, ProcessingMode::Cpu},          // past the last: custom, so the count counts
      {4, 8.9, 2, 4, 9, ProcessingMode::Auto},         // an unknown processing value is the default
      {4, 1000.7, -1, 4, 1000, ProcessingMode::Auto},  // counts truncate after clamping
      {4, 1e30, 0, 4, 1000, ProcessingMode::Auto},    {4, nan, 0, 4, 9, ProcessingMode::Auto},
      {3, 50, 0, 3, 300, ProcessingMode::Auto},  // another preset keeps the default count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.quality << " " << c.samples << " " << c.processing);
    ParamValues v;
    v[Param::Quality] = c.quality;
    v[Param::CustomSamples] = c.samples;
    v[Param::Processing] = c.processing;
    const BokehSettings s = SettingsFromValues(v);
    EXPECT_EQ(s.quality, c.wantQuality);
    EXPECT_EQ(s.customSamples, c.wantSamples);
    EXPECT_EQ(s.processing, c.wantProcessing);
    EXPECT_EQ(Counts(v, Param::CustomSamples), c.wantQuality == kQualityCustomIndex);
  }
}

TEST(ParamValues, PercentagesBecomeFloatFractionsAndTheRestStays) {
  ParamValues v;
  v[Param::LumaThreshold] = 400;
  v[Param::EffectMix] = 150;
  v[Param::SamplingRotation] = 540;
  v[Param::Radius] = 250;
  v[Param::RepeatEdgePixels] = 0;
  v[Param::PixelAspect] = 2;  // a frame property: no setting of its own
  const BokehSettings s = SettingsFromValues(v);
  EXPECT_EQ(s.lumaThreshold, 400.0f * 0.01f);
  EXPECT_EQ(s.mix, 1.5f) << "clamped later, by the pipeline";
  EXPECT_EQ(s.rotation, 540.0f) << "reducing to one turn is the kernel's job";
  EXPECT_EQ(s.radius, 250.0f);
  EXPECT_FALSE(s.repeatEdgePixels);
  EXPECT_EQ(s.aspect, 1.0f);
}

}  // namespace
}  // namespace morix
