// --linear-light and --colorspace: where the effect sees linear light, what the written values are, and the
// colour space every output says they are in.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <OpenImageIO/strutil.h>

#include "tests/cli/cli_test_support.h"

namespace morix::test {
namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 16;

// Black on the left half, white on the right.
std::vector<float> Edge() {
  std::vector<float> pixels;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) pixels.insert(pixels.end(), 3, x < kWidth / 2 ? 0.0f : 1.0f);
  }
  return pixels;
}

std::string ColourSpaceOf(const std::string& path) {
  const Picture p = ReadPicture(path);
  return std::string(p.spec.get_string_attribute("oiio:ColorSpace"));
}

// The mean of the two pixels either side of the edge, in the middle row, on the file's 0..255 scale.
double EdgeMiddle(const Picture& p) {
  const int y = kHeight / 2;
  return 127.5 * (p.At(kWidth / 2 - 1, y, 1) + p.At(kWidth / 2, y, 1));
}

std::vector<std::string> Render(const TempDir& dir, const std::string& in, const std::string& out,
                                std::vector<std::string> extra) {
  std::vector<std::string> args = {"render", dir / in,          dir / out, "--radius",
                                   "6",      "--chroma-offset", "0",       "--quiet"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// Light adds in linear values: blurred in linear light, a black/white edge's middle is half the light, which
// sRGB encodes as about 188; blurred in code values, as the host does, it is half the code, about 128.
TEST(LinearLight, AnEdgeInAnSrgbPngMeetsInTheMiddleOfItsLight) {
  TempDir dir;
  WritePicture(dir / "edge.png", kWidth, kHeight, 3, OIIO::TypeDesc::UINT8, Edge());
  ASSERT_EQ(ColourSpaceOf(dir / "edge.png"), "sRGB");
  const struct {
    const char* name;
    std::vector<std::string> args;
    double middle;
  } cases[] = {
      {"default", {}, 127.5},
      {"off", {"--linear-light", "off"}, 127.5},
      {"on", {"--linear-light", "on"}, 187.5},
      {"auto", {"--linear-light", "auto"}, 187.5},
      {"named_encoding", {"--linear-light", "on", "--colorspace", "sRGB"}, 187.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = RunMorix(Render(dir, "edge.png", std::string(c.name) + ".png", c.args));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Picture out = ReadPicture(dir / (std::string(c.name) + ".png"));
    EXPECT_NEAR(EdgeMiddle(out), c.middle, 4.0);
    // Far from the edge the picture stays black and white.
    EXPECT_EQ(out.At(2, 2, 0), 0.0f);
    EXPECT_EQ(out.At(kWidth - 3, 2, 0), 1.0f);
    EXPECT_EQ(ColourSpaceOf(dir / (std::string(c.name) + ".png")), "sRGB");
  }
  // Off is the render without the option, byte for byte.
  EXPECT_EQ(ReadFile(dir / "off.png"), ReadFile(dir / "default.png"));
}

// Each output says the colour space its values are in, as its format can: values that went back to the
// input's encoding say sRGB, linear values say linear, and values written as stored keep the input's tag
// where the format stores one (this image library's EXR writer stores none: an EXR file always reads as
// linear, even with the sRGB code values that --linear-light off writes into it).
TEST(LinearLight, EveryOutputSaysTheColourSpaceOfItsValues) {
  TempDir dir;
  WritePicture(dir / "edge.png", kWidth, kHeight, 3, OIIO::TypeDesc::UINT8, Edge());
  WritePicture(dir / "edge.exr", kWidth, kHeight, 3, OIIO::TypeDesc::HALF, Edge());
  const struct {
    const char* in;
    const char* out;
    std::vector<std::string> args;
    const char* space;  // read back from the output
    bool linearValues;  // the output's edge is half the light in its own values
  } cases[] = {
      {"edge.png", "off.png", {}, "sRGB", false},
      {"edge.png", "on.png", {"--linear-light", "on"}, "sRGB", false},
      {"edge.png", "auto.tif", {"--linear-light", "auto"}, "sRGB", false},
      {"edge.png", "off.tif", {}, "sRGB", false},
      {"edge.png", "on16.png", {"--linear-light", "on", "--data-type", "uint16"}, "sRGB", false},
      {"edge.png", "auto.exr", {"--linear-light", "auto"}, "Linear", true},
      {"edge.png", "off.exr", {}, "Linear", false},
      {"edge.png", "float.tif", {"--linear-light", "on", "--data-type", "float"}, "", true},
      {"edge.exr", "auto_from_exr.png", {"--linear-light", "auto"}, "Linear", true},
      {"edge.exr", "on_from_exr.exr", {"--linear-light", "on"}, "Linear", true},
      {"edge.exr", "off_from_exr.png", {}, "Linear", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in) + " -> " + c.out);
    const RunResult run = RunMorix(Render(dir, c.in, c.out, c.args));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Picture out = ReadPicture(dir / c.out);
    ASSERT_EQ(out.spec.width, kWidth) << "the output reads back whole";
    const std::string space(out.spec.get_string_attribute("oiio:ColorSpace"));
    if (*c.space != 0) {
      EXPECT_TRUE(OIIO::Strutil::iequals(space, c.space)) << space;
    } else {
      EXPECT_FALSE(OIIO::Strutil::iequals(space, "sRGB")) << "linear values claim sRGB";
    }
    // Blurred in linear light and written linear, the middle is half the light (0.5); written back to sRGB
    // it is sRGB's 0.735; blurred in code values it is half the code.
    const double middle = EdgeMiddle(out) / 255.0;
    EXPECT_NEAR(middle, c.linearValues ? 0.5 : (c.args.empty() ? 0.5 : 0.735), 0.02);
    EXPECT_EQ(run.err, "");
  }
}

// An 8-bit picture goes to linear light and back through float: a smooth ramp stays smooth (no code is
// skipped by more than a step of the ramp) and in order, and without a blur it comes back as it was.
TEST(LinearLight, EightBitRoundTripsAddNoBanding) {
  TempDir dir;
  std::vector<float> ramp;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 256; ++x) ramp.insert(ramp.end(), 3, float(x) / 255.0f);
  }
  WritePicture(dir / "ramp.png", 256, 4, 3, OIIO::TypeDesc::UINT8, ramp);
  for (const char* radius : {"0", "2"}) {
    SCOPED_TRACE(std::string("radius ") + radius);
    const RunResult run = RunMorix({"render", dir / "ramp.png", dir / "out.png", "--radius", radius,
                                    "--chroma-offset", "0", "--linear-light", "on", "--quiet", "--force"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Picture out = ReadPicture(dir / "out.png");
    const Picture in = ReadPicture(dir / "ramp.png");
    for (int x = 1; x < 256; ++x) {
      const int before = int(std::lround(out.At(x - 1, 2, 1) * 255));
      const int here = int(std::lround(out.At(x, 2, 1) * 255));
      ASSERT_GE(here, before) << "x " << x;
      ASSERT_LE(here - before, 2) << "x " << x << ": a band";
      if (std::string(radius) == "0") {
        ASSERT_EQ(out.At(x, 2, 1), in.At(x, 2, 1)) << "x " << x;
      }
    }
  }
}

// A map holds blur amounts, not light: whatever --linear-light says, it is read as stored.
TEST(LinearLight, AMapIsNeverConverted) {
  TempDir dir;
  WritePicture(dir / "edge.exr", kWidth, kHeight, 3, OIIO::TypeDesc::HALF, Edge());
  std::vector<float> map;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) map.push_back(float(x) / float(kWidth - 1));
  }
  WritePicture(dir / "map.png", kWidth, kHeight, 1, OIIO::TypeDesc::UINT8, map);
  std::vector<std::string> outputs;
  for (const char* mode : {"off", "on", "auto"}) {
    const std::string out = dir / (std::string(mode) + ".exr");
    const RunResult run = RunMorix({"render", dir / "edge.exr", out, "--radius", "8", "--blur-map",
                                    dir / "map.png", "--linear-light", mode, "--quiet"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    outputs.push_back(out);
  }
  // The linear input is not converted, so only a converted map could tell the renders apart.
  EXPECT_EQ(ReadPicture(outputs[0]).pixels, ReadPicture(outputs[1]).pixels);
  EXPECT_EQ(ReadPicture(outputs[0]).pixels, ReadPicture(outputs[2]).pixels);
}

TEST(LinearLight, TheSettingsRecordTheChoiceAndMistakesAreUsageErrors) {
  TempDir dir;
  WritePicture(dir / "edge.png", kWidth, kHeight, 3, OIIO::TypeDesc::UINT8, Edge());
  WritePicture(dir / "edge.exr", kWidth, kHeight, 3, OIIO::TypeDesc::HALF, Edge());
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* recorded;
  } recorded[] = {
      {"default", {}, "--linear-light off"},
      {"auto", {"--linear-light", "auto"}, "--linear-light auto"},
      {"named", {"--linear-light", "on", "--colorspace", "sRGB"}, "--linear-light on --colorspace sRGB"},
  };
  for (const auto& c : recorded) {
    SCOPED_TRACE(c.name);
    const std::string out = std::string(c.name) + ".exr";
    ASSERT_EQ(RunMorix(Render(dir, "edge.png", out, c.args)).exitCode, 0);
    const std::string settings(ReadPicture(dir / out).spec.get_string_attribute("morix:settings"));
    EXPECT_NE(settings.find(c.recorded), std::string::npos) << settings;
  }
  // A linear input that the user says holds sRGB code values is converted as such.
  ASSERT_EQ(RunMorix(Render(dir, "edge.exr", "said.exr", {"--linear-light", "on", "--colorspace", "sRGB"}))
                .exitCode,
            0);
  EXPECT_NEAR(EdgeMiddle(ReadPicture(dir / "said.exr")) / 255.0, 0.5, 0.02);
  EXPECT_NEAR(ReadPicture(dir / "said.exr").At(kWidth - 3, 2, 0), 1.0, 1e-3);

  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  } errors[] = {
      {"colorspace_without_linear_light", {"--colorspace", "sRGB"}, "--colorspace"},
      {"depth_with_linear_light", {"--linear-light", "on", "--depth", "8"}, "--depth"},
      {"unknown_colorspace", {"--linear-light", "on", "--colorspace", "no-such-space"}, "no-such-space"},
      {"unknown_mode", {"--linear-light", "sometimes"}, "--linear-light"},
      {"empty_colorspace", {"--linear-light", "on", "--colorspace", ""}, "--colorspace"},
  };
  for (const auto& c : errors) {
    SCOPED_TRACE(c.name);
    const RunResult run = RunMorix(Render(dir, "edge.png", "error.png", c.args));
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  EXPECT_EQ(ReadFile(dir / "error.png"), "") << "nothing is written";
}

}  // namespace
}  // namespace morix::test
