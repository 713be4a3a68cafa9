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

// The blade count is a whole number within 0..16 however it arrives; the gap (1, 2) is left for the engine
// to refuse. The curvature and the iris rotation go to their settings as they are.
TEST(ParamValues, TheIrisLandsInItsSettings) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double blades;
    int32_t want;
  } cases[] = {{0, 0}, {6, 6}, {6.9, 6}, {2, 2}, {16, 16}, {17, 16}, {1e30, 16}, {-3, 0}, {nan, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blades);
    ParamValues v;
    v[Param::IrisBlades] = c.blades;
    v[Param::BladeCurvature] = 0.35;
    v[Param::IrisRotation] = -400;
    const BokehSettings s = SettingsFromValues(v);
    EXPECT_EQ(s.blades, c.want);
    EXPECT_EQ(s.bladeCurvature, 0.35f);
    EXPECT_EQ(s.irisRotation, -400.0f) << "reducing to one turn is the kernel's job";
  }
  const BokehSettings defaults = SettingsFromValues(ParamValues{});
  EXPECT_EQ(defaults.blades, 0) << "the disc, as the host always has it";
  EXPECT_EQ(defaults.bladeCurvature, 0.0f);
  EXPECT_EQ(defaults.irisRotation, 0.0f);
}

}  // namespace
}  // namespace morix
