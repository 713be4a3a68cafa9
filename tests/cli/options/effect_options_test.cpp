/*
 * Checks how parsed effect options become the engine's settings and the description of the source
 * frame. An options object holds a value for each parameter in the user's units, plus a `typed`
 * bit telling a value the user gave from a default. SettingsFromOptions reads both, so the same
 * value can act differently depending on its bit. The tests either parse a real command line or
 * fill the options by hand, then compare the converted results exactly.
 */
#include "tools/options/effect_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/params/same_settings.h"
#include "tools/cli_errors.h"
#include "tools/commands/cli_app.h"

namespace morix {
namespace {

// A render named without an option holds every row's default as the parameter table gives it, and so the
// settings that the table's defaults become.
TEST(EffectOptions, AnUntouchedCommandLineHoldsTheTablesDefaults) {
  std::string words[] = {"morix", "render", "in.exr", "out.exr"};
  // The parser takes mutable char pointers, so the strings in `words` own the buffers and must
  // outlive the call.
  char* argv[] = {words[0].data(), words[1].data(), words[2].data(), words[3].data()};
  CommandLine line;
  ASSERT_EQ(ParseMorix(4, argv, line), std::nullopt);
  const ParamValues table;
  for (const ParamRow* row : CliRows(true)) {
    EXPECT_EQ(line.render.effect.values[row->param], table[row->param]) << row->cli.option;
  }
  EXPECT_TRUE(line.render.effect.typed.none());
  test::ExpectSameSettings(SettingsFromOptions(line.render.effect), SettingsFromValues(table));
}

TEST(EffectOptions, UserUnitsBecomeEngineUnits) {
  EffectOptions o;
  o.values[Param::Quality] = ChoiceIndex(Param::Quality, "ultra");
  o.values[Param::LumaThreshold] = 400;
  o.values[Param::SamplingJitter] = 50;
  o.values[Param::EffectMix] = 0;
  o.values[Param::SamplingRotation] = 540;
  o.cpu = true;
  o.values[Param::RepeatEdgePixels] = 0;
  const BokehSettings s = SettingsFromOptions(o);
  EXPECT_EQ(s.quality, 3);
  // The expected value repeats the float multiplication because 0.01f is inexact and the
  // comparison allows no tolerance.
  EXPECT_EQ(s.lumaThreshold, 400.0f * 0.01f);
  EXPECT_EQ(s.jitter, 0.5f);
  EXPECT_EQ(s.mix, 0.0f);
  EXPECT_EQ(s.rotation, 540.0f) << "reducing to one turn is the kernel's job";
  EXPECT_EQ(s.processing, ProcessingMode::Cpu);
  EXPECT_FALSE(s.repeatEdgePixels);
}

// Sets the value together with its typed bit; assigning to `values` alone leaves the option
// counting as untouched.
void Type(EffectOptions& o, Param p, double value) {
  o.values[p] = value;
  o.typed.set(static_cast<size_t>(p));
}

TEST(EffectOptions, SamplesSelectTheCustomQuality) {
  EffectOptions o;
  Type(o, Param::CustomSamples, 77);
  EXPECT_EQ(SettingsFromOptions(o).quality, 4);
  EXPECT_EQ(SettingsFromOptions(o).customSamples, 77);
  // The sample count is still typed from above, so an explicit custom quality agrees with it and
  // 77 stands.
  Type(o, Param::Quality, ChoiceIndex(Param::Quality, "custom"));
  EXPECT_EQ(SettingsFromOptions(o).customSamples, 77);
  Type(o, Param::Quality,
       ChoiceIndex(Param::Quality, "balanced"));  // typed: a contradiction, not the default
  try {
    SettingsFromOptions(o);
    // Reached only when the conversion returns without throwing.
    ADD_FAILURE() << "expected a usage error";
  } catch (const CliError& e) {
    EXPECT_EQ(e.ExitCode(), kExitUsageError);
    EXPECT_STREQ(e.what(),
                 "--samples selects the custom quality; it cannot be combined with --quality balanced");
  }
}

// Untyped, the sample count is the default and counts only under a typed custom quality.
TEST(EffectOptions, TheCustomQualityAloneTakesTheDefaultCount) {
  EffectOptions o;
  // Assigned without Type, so the bit stays clear: 77 is ignored and the settings keep 300 until
  // custom is typed below.
  o.values[Param::CustomSamples] = 77;
  EXPECT_EQ(SettingsFromOptions(o).quality, 1);
  EXPECT_EQ(SettingsFromOptions(o).customSamples, 300) << "the count counts only with the custom quality";
  Type(o, Param::Quality, ChoiceIndex(Param::Quality, "custom"));
  EXPECT_EQ(SettingsFromOptions(o).customSamples, 77);
}

TEST(EffectOptions, ProxyScaleIsTheDownsampleFactorAndTheInputTheSourceRect) {
  EffectOptions o;
  o.values[Param::ProxyScale] = 0.5;
  o.values[Param::PixelAspect] = 2.0;
  // The full frame is the input divided by the scale, 960 / 0.5 = 1920 and 541 / 0.5 = 1082, while
  // the source rect stays in input pixels.
  const SourceFrame f = FrameFromOptions(o, 960, 541);
  EXPECT_EQ(f.scaleX, 0.5);
  EXPECT_EQ(f.scaleY, 0.5);
  EXPECT_EQ(f.pixelAspect, 2.0);
  EXPECT_EQ(f.frameWidth, 1920);
  EXPECT_EQ(f.frameHeight, 1082);
  EXPECT_EQ(f.sourceRect, (IntRect{0, 0, 960, 541}));
}

}  // namespace
}  // namespace morix
