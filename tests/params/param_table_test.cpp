/*
 * Checks the parameter table against what its front ends need and against the sample counts the
 * kernel derives from its settings. The first test walks the rows and picks its conditions by
 * where a row is shown and by its kind, so a newly added row is covered without touching the test.
 * The second sends quality indices and custom counts through BuildMorixConstants and compares the
 * resulting count with the table's labels and range. The last pins the helpers for choice strings,
 * ranges and help texts to literal examples.
 */
#include "params/effect_params.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "engine/kernel/bokeh_kernel.h"
#include "params/param_text.h"

namespace morix {
namespace {

// Each row carries what the front ends that show it build their controls from, and nothing collides: a
// missing help or a doubled id would otherwise surface only in one front end.
TEST(ParamTable, EveryShownRowHasWhatItsFrontEndsNeed) {
  // These sets live across all rows: a failed insert means that an earlier row already took the
  // same id, option or property.
  std::set<int32_t> ids;
  std::set<std::string> options;
  std::set<std::string> properties;
  for (const ParamRow& row : kParamRows) {
    SCOPED_TRACE(static_cast<int>(row.param));
    if (Shows(row, kShownByHost)) {
      EXPECT_GT(row.hostId, 0);
      EXPECT_TRUE(ids.insert(row.hostId).second) << "id " << row.hostId << " twice";
      ASSERT_NE(row.name, nullptr);
      EXPECT_LT(std::string(row.name).size(), 32u) << "the host's names hold 31 characters";
    } else {
      EXPECT_EQ(row.hostId, 0) << "an id the host never sees would be taken from saved projects";
    }
    if (Shows(row, kShownByCli)) {
      ASSERT_NE(row.cli.option, nullptr);
      ASSERT_NE(row.cli.help, nullptr);
      EXPECT_TRUE(options.insert(row.cli.option).second);
      // The two conditions mirror each other: a toggle has no value name but needs a help text for
      // its off form, and other kinds the reverse.
      EXPECT_EQ(row.cli.valueName == nullptr, row.kind == ParamKind::Toggle);
      EXPECT_EQ(row.cli.offHelp != nullptr, row.kind == ParamKind::Toggle);
    }
    if (Shows(row, kShownByGegl)) {
      ASSERT_NE(row.gegl.property, nullptr);
      ASSERT_NE(row.name, nullptr) << "GEGL labels a property with the parameter's name";
      EXPECT_TRUE(properties.insert(row.gegl.property).second);
    }
    if (row.kind == ParamKind::Choice) {
      ASSERT_NE(row.choiceNames, nullptr);
      ASSERT_NE(row.choiceLabels, nullptr);
      // Names and labels are matched by position, so an extra entry in one list would leave an
      // index without its counterpart.
      EXPECT_EQ(ChoiceCount(row.choiceNames), ChoiceCount(row.choiceLabels));
      EXPECT_GE(row.dephault, 0);
      EXPECT_LT(row.dephault, ChoiceCount(row.choiceNames));
    }
    if (row.kind == ParamKind::Integer || row.kind == ParamKind::Number) {
      const auto within = [&row](const ParamRange& r) {
        return row.dephault >= r.lo && row.dephault <= r.hi;
      };
      // A default inside the gap fails: with 0 or 3 to 16, a default of 2 lies in neither range.
      EXPECT_TRUE(within(row.valid.first) || within(row.valid.second)) << "default " << row.dephault;
      if (Shows(row, kShownByHost) || Shows(row, kShownByGegl)) {
        // A slider is one unbroken interval, so it is held to the outer ends of the valid set and
        // may run across a gap.
        const ParamRange span = SpanOf(row.valid);
        EXPECT_LT(row.slider.lo, row.slider.hi);
        EXPECT_GE(row.slider.lo, span.lo);
        EXPECT_LE(row.slider.hi, span.hi);
      }
    }
  }
}

// The quality's labels name the number of taps each preset gives the kernel.
TEST(ParamTable, QualityLabelsNameTheKernelsTapCounts) {
  const ParamRow& quality = RowOf(Param::Quality);
  for (int32_t i = 0; i < kQualityCustomIndex; ++i) {
    BokehSettings settings;
    settings.quality = i;
    const MorixConstants k = BuildMorixConstants(1, 1, settings, SourceFrame{});
    const std::string label(ChoiceAt(quality.choiceLabels, i));
    // The parentheses keep a count from matching as part of a longer number, as 30 would in 300.
    EXPECT_NE(label.find("(" + std::to_string(k.count) + ")"), std::string::npos) << label;
  }
  EXPECT_EQ(ChoiceAt(quality.choiceLabels, kQualityCustomIndex), "Custom");
  // The custom count's range is the kernel's.
  const ParamRange samples = RowOf(Param::CustomSamples).valid.first;
  // With the range 9 to 1000 this tries 8, 9, 1000 and 1001, which must give 9, 9, 1000 and 1000.
  for (const double n : {samples.lo - 1, samples.lo, samples.hi, samples.hi + 1}) {
    BokehSettings settings;
    settings.quality = kQualityCustomIndex;
    settings.customSamples = static_cast<int32_t>(n);
    EXPECT_EQ(BuildMorixConstants(1, 1, settings, SourceFrame{}).count,
              static_cast<uint32_t>(std::clamp(n, samples.lo, samples.hi)));
  }
}

TEST(ParamTable, ChoicesAndRangesReadAsTheyAreWritten) {
  EXPECT_EQ(ChoiceCount("a"), 1);
  EXPECT_EQ(ChoiceAt("draft|balanced|custom", 0), "draft");
  EXPECT_EQ(ChoiceAt("draft|balanced|custom", 2), "custom");
  // An index past the last choice gives an empty text.
  EXPECT_EQ(ChoiceAt("draft|balanced|custom", 3), "");
  EXPECT_EQ(ChoiceIndex(Param::Quality, "ultra"), 3);
  // The lookup is case-sensitive, and -1 reports a name that is not in the list.
  EXPECT_EQ(ChoiceIndex(Param::Quality, "Ultra"), -1);

  EXPECT_EQ(DescribeRange(0, 500), "from 0 to 500");
  EXPECT_EQ(DescribeRange(-kUnbounded, kUnbounded), "any finite number");
  EXPECT_EQ(DescribeRange(1, kUnbounded), "at least 1");
  EXPECT_EQ(DescribeRange(-kUnbounded, 0.5), "at most 0.5");
  EXPECT_EQ(DescribeValid({{0, 0}, {3, 16}}), "0 or from 3 to 16") << "an integer with a gap";
  EXPECT_EQ(SpanOf({{0, 0}, {3, 16}}).lo, 0);
  EXPECT_EQ(SpanOf({{0, 0}, {3, 16}}).hi, 16);
  EXPECT_EQ(SpanOf({{9, 1000}}).hi, 1000) << "a set without a gap is its one range";
  EXPECT_EQ(CliHelp(RowOf(Param::IrisBlades)), "iris blades, 0 or from 3 to 16; 0 is the round disc");
  EXPECT_EQ(CliHelp(RowOf(Param::CustomSamples)),
            "custom sample count, from 9 to 1000; selects the custom quality");
  // The same row serves both front ends, but only the command line's text has the range appended.
  EXPECT_EQ(GeglDescription(RowOf(Param::Radius)), "bokeh radius in full-resolution pixels");
  EXPECT_EQ(CliHelp(RowOf(Param::Radius)), "bokeh radius in full-resolution pixels, from 0 to 500");
}

}  // namespace
}  // namespace morix
