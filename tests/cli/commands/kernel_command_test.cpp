// `morix kernel`: the record as text and JSON, and the SVG drawing of the taps.
#include <gtest/gtest.h>

#include <cstdio>

#include "engine/kernel/bokeh_kernel.h"
#include "tests/cli/cli_test_support.h"

namespace morix::test {
namespace {

// Formats one number with a caller-supplied printf format, so that expected JSON can be built
// digit for digit. The format must take exactly one double; a float argument widens to double
// without changing its value. snprintf cuts anything past 63 characters, far more than "%.9g" can
// produce.
std::string Field(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

TEST(KernelCommand, JsonCarriesTheRecordAndEveryTap) {
  const RunResult run = RunMorix({"kernel", "--json", "--radius", "50", "--chroma-offset", "0"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string& json = run.out;
  // Radius 50, chroma offset 0: blur half-width 8, pre-blur 3, margins 50 + 2 + 3 + 8.
  EXPECT_NE(json.find("\"count\": 180,"), std::string::npos) << json.substr(0, 600);
  // The comma after the number belongs to the check: without it, 50 would also match 500 or 50.5.
  EXPECT_NE(json.find("\"radiusX\": 50,"), std::string::npos);
  EXPECT_NE(json.find("\"tapsX\": 8,"), std::string::npos);
  EXPECT_NE(json.find("\"tapsPreY\": 3,"), std::string::npos);
  EXPECT_NE(json.find("\"margins\": {\"x\": 63, \"y\": 63}"), std::string::npos);
  EXPECT_NE(json.find("\"spill\": false,\n  \"iris\": {\"blades\": 0, \"curvature\": 0, \"rotation\": 0},\n"),
            std::string::npos)
      << "the disc, after the fields that were there before it";
  // Each tap object has one weight key, so counting the keys counts the taps, and the total must
  // agree with the count field above.
  EXPECT_EQ(CountOf(json, "\"weight\":"), 180);
  // Nine significant digits give the engine's floats back exactly.
  const std::vector<Tap> taps = GenerateTaps(180, 0.0f, 0.0f);
  // Searching for x, y and weight as one string shows that the three belong to the same tap, which
  // separate searches could not.
  EXPECT_NE(json.find("{\"x\": " + Field("%.9g", taps[25].x) + ", \"y\": " + Field("%.9g", taps[25].y) +
                      ", \"weight\": " + Field("%.9g", taps[25].weight) + "}"),
            std::string::npos);
  // The closing text is four characters long, bracket, newline, brace, newline, hence size() - 4.
  // It pins the tap array as the last member and a single newline at the end.
  EXPECT_EQ(json.front(), '{');
  EXPECT_EQ(json.substr(json.size() - 4), "]\n}\n");
}

// --disc rim is the record without the option to the byte; even moves the taps and their weights, which
// still total the rim disc's, and the report says which disc it is.
TEST(KernelCommand, TheDiscOptionChoosesTheTapsWeights) {
  const RunResult plain = RunMorix({"kernel", "--json", "--quality", "high", "--radius", "40"});
  const RunResult rim =
      RunMorix({"kernel", "--json", "--quality", "high", "--radius", "40", "--disc", "rim"});
  const RunResult even =
      RunMorix({"kernel", "--json", "--quality", "high", "--radius", "40", "--disc", "even"});
  ASSERT_EQ(even.exitCode, 0) << even.err;
  EXPECT_EQ(rim.out, plain.out);
  EXPECT_NE(even.out, rim.out);
  // Adds up the weights straight from the JSON text. The key with its quotes, colon and space is
  // 10 characters, so at + 10 is the first character of the number; stod stops at whatever follows
  // it. Searching again from at + 1 steps past the current match.
  const auto weights = [](const std::string& json) {
    double sum = 0.0;
    for (size_t at = json.find("\"weight\": "); at != std::string::npos;
         at = json.find("\"weight\": ", at + 1)) {
      sum += std::stod(json.substr(at + 10));
    }
    return sum;
  };
  // The tolerance is relative: on a total of 11400 it allows a difference of 1.14.
  EXPECT_NEAR(weights(even.out), weights(rim.out), 1e-4 * weights(rim.out));
  // 285 is 1 + 4 + 9 + ... + 81, the squares of nine rings, so the rim disc totals 40 * 285 =
  // 11400.
  EXPECT_NEAR(weights(rim.out), 40.0 * 285.0, 0.01);  // 40 taps a ring, rings weighing i^2 each

  const RunResult report = RunMorix({"kernel", "--disc", "even"});
  EXPECT_NE(report.out.find("disc        even"), std::string::npos) << report.out;
  // An unknown disc name is a usage error: exit code 2, with a message that names the option.
  const RunResult bad = RunMorix({"kernel", "--disc", "flat"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("--disc"), std::string::npos) << bad.err;
}

TEST(KernelCommand, OptionsReachTheRecord) {
  // Each row is run by itself on top of `kernel --json`, so everything it doesn't set stays at its
  // default. For instance, radius 50 over a pixel aspect of 2 gives radiusX 25, and 50 times a
  // proxy scale of 0.5 gives radiusY 25.
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {"custom_samples", {"--samples", "9"}, "\"count\": 9,"},
      {"ultra", {"--quality", "ultra"}, "\"count\": 720,"},
      {"aspect_and_chroma",
       {"--radius", "100", "--aspect", "2", "--chroma-offset", "20"},
       "\"margins\": {\"x\": 96, \"y\": 321}"},
      {"pixel_aspect_narrows_x", {"--radius", "50", "--pixel-aspect", "2"}, "\"radiusX\": 25,"},
      {"proxy_scale_shrinks_the_radius", {"--radius", "50", "--proxy-scale", "0.5"}, "\"radiusY\": 25,"},
      {"threshold_percent", {"--threshold", "50"}, "\"threshold\": 0.5,"},
      {"no_repeat_edges_spills", {"--no-repeat-edges"}, "\"spill\": true"},
      {"mix_0_does_not_spill", {"--no-repeat-edges", "--mix", "0"}, "\"spill\": false"},
      {"even_disc", {"--disc", "even"}, "\"disc\": \"even\""},
      {"rim_disc_by_default", {}, "\"disc\": \"rim\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"kernel", "--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult run = RunMorix(args);
    // A failed run ends the whole test here, so later rows are not tried; a wrong field below only
    // marks its row and the loop goes on.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(c.expected), std::string::npos) << run.out.substr(0, 600);
  }
}

// The iris options reach the taps, not only the record's own fields: the JSON's taps are the engine's for the
// same settings, and no longer the disc's.
TEST(KernelCommand, JsonCarriesTheIrisAndItsTaps) {
  const RunResult run = RunMorix({"kernel", "--json", "--blades", "6", "--blade-curvature", "0.25",
                                  "--iris-rotation", "-30", "--chroma-offset", "0"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("\"iris\": {\"blades\": 6, \"curvature\": 0.25, \"rotation\": -30},"),
            std::string::npos)
      << run.out.substr(0, 700);
  // Settings not named here keep the struct's defaults, so the comparison also needs the command's
  // defaults to agree with them.
  BokehSettings settings;
  settings.chromaOffset = 0.0f;
  settings.blades = 6;
  settings.bladeCurvature = 0.25f;
  settings.irisRotation = -30.0f;
  const MorixConstants iris = BuildMorixConstants(1, 1, settings, SourceFrame{});
  // Only the blade count differs between the two records; curvature and rotation stay set.
  settings.blades = 0;
  const MorixConstants disc = BuildMorixConstants(1, 1, settings, SourceFrame{});
  int differing = 0;
  // One index reads both records, so tap i of the iris is compared with tap i of the disc.
  for (uint32_t i = 0; i < iris.count; ++i) {
    const std::string tap = "{\"x\": " + Field("%.9g", iris.taps[i].x) +
                            ", \"y\": " + Field("%.9g", iris.taps[i].y) +
                            ", \"weight\": " + Field("%.9g", iris.taps[i].weight) + "}";
    EXPECT_NE(run.out.find(tap), std::string::npos) << "tap " << i;
    // The condition covers both comparisons, so a tap that moved in x and y still counts once.
    differing += iris.taps[i].x != disc.taps[i].x || iris.taps[i].y != disc.taps[i].y ? 1 : 0;
  }
  // The loop above would also pass if the engine ignored the blades, since both sides would then
  // hold the disc's taps. This check rules that out.
  EXPECT_GT(differing, 0) << "the iris moved no tap";
}

TEST(KernelCommand, TextReportIsShortAndReadable) {
  const RunResult run = RunMorix({"kernel"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("balanced, 180 taps on 9 rings"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("radius      15 x 15 px"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("the output keeps the input's size"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("\"taps\""), std::string::npos) << "taps only with --json";
  // The newlines on both sides pin the whole line, not just a part of it.
  EXPECT_NE(run.out.find("\niris        the round disc\n"), std::string::npos) << run.out;

  const RunResult iris =
      RunMorix({"kernel", "--blades", "7", "--blade-curvature", "0.5", "--iris-rotation", "12.5"});
  ASSERT_EQ(iris.exitCode, 0) << iris.err;
  EXPECT_NE(iris.out.find("\niris        7 blades, curvature 0.5, rotation 12.5 deg\n"), std::string::npos)
      << iris.out;
}

TEST(KernelCommand, SvgDrawsRingsTapsAndChromaPositions) {
  TempDir dir;
  const RunResult run =
      RunMorix({"kernel", "--svg", dir / "taps.svg", "--chroma-offset", "20", "--jitter", "50"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string svg = ReadFile(dir / "taps.svg");
  // With a start position of 0, rfind can match only at the very beginning, which makes this a
  // starts-with test.
  EXPECT_EQ(svg.rfind("<svg ", 0), 0u);
  EXPECT_NE(svg.find("</svg>"), std::string::npos);
  // 180 taps on 9 rings are 20 a ring. With a chroma offset, each tap also gets one red and one
  // blue mark.
  EXPECT_EQ(CountOf(svg, "class=\"ring\""), 9);
  EXPECT_EQ(CountOf(svg, "class=\"tap\""), 180);
  EXPECT_EQ(CountOf(svg, "class=\"red\""), 180);
  EXPECT_EQ(CountOf(svg, "class=\"blue\""), 180);
  // This must come before the runs below, which add their own files to the same directory.
  EXPECT_EQ(dir.List(), std::vector<std::string>{"taps.svg"}) << "no temporary file left";

  const RunResult plain = RunMorix({"kernel", "--svg", dir / "plain.svg", "--chroma-offset", "0"});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_EQ(CountOf(ReadFile(dir / "plain.svg"), "class=\"red\""), 0) << "no spread, no separate red samples";
  // This looks at the first drawing again, which was made without any blades.
  EXPECT_EQ(CountOf(svg, "class=\"iris\""), 0) << "the disc has no outline of its own";

  const RunResult iris =
      RunMorix({"kernel", "--svg", dir / "iris.svg", "--blades", "5", "--iris-rotation", "10"});
  ASSERT_EQ(iris.exitCode, 0) << iris.err;
  const std::string irisSvg = ReadFile(dir / "iris.svg");
  EXPECT_EQ(CountOf(irisSvg, "class=\"iris\""), 1);
  EXPECT_NE(irisSvg.find("5 blades, curvature 0, iris rotation 10 deg"), std::string::npos) << "the caption";
}

TEST(KernelCommand, SvgIntoAMissingDirectoryFailsBeforePrinting) {
  TempDir dir;
  const RunResult run = RunMorix({"kernel", "--svg", dir / "nowhere/taps.svg"});
  // A file that cannot be written gives exit code 1, unlike the 2 of a bad option value.
  EXPECT_EQ(run.exitCode, 1);
  // Empty output means the drawing is attempted before the report is printed, so a failed run
  // leaves no report that looks like success.
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("nowhere/taps.svg: cannot write"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace morix::test
