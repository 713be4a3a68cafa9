// `morix render` with a depth-of-field map, end to end on tiny images: the map options' errors, maps that
// must give a known render, a sequence of maps, and the focus taken from the map.
#include <gtest/gtest.h>

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/cli/cli_test_support.h"

namespace morix::test {
namespace {

constexpr int kW = 24;
constexpr int kH = 16;

std::vector<float> Scene() {
  return HighlightScene(kW, kH);
}

std::vector<float> Plane(float value) {
  return std::vector<float>(size_t(kW) * kH, value);
}

// The largest difference between two pictures of one size, relative to the larger value.
double WorstRelative(const Picture& a, const Picture& b) {
  EXPECT_EQ(a.pixels.size(), b.pixels.size());
  double worst = 0.0;
  for (size_t i = 0; i < std::min(a.pixels.size(), b.pixels.size()); ++i) {
    const double scale = std::max(std::abs(a.pixels[i]), std::abs(b.pixels[i]));
    if (scale > 0.0) worst = std::max(worst, std::abs(double(a.pixels[i]) - b.pixels[i]) / scale);
  }
  return worst;
}

void RgbazChannels(OIIO::ImageSpec& spec) {
  spec.channelnames = {"R", "G", "B", "A", "Z"};
  spec.alpha_channel = 3;
  spec.z_channel = 4;
}

struct MapErrorCase {
  const char* name;
  std::vector<std::string> args;  // after IN and OUT
  int exitCode;
  std::vector<std::string> message;  // parts of the one line on standard error
};

// The files the cases name: in.exr (24 x 16), small.exr (a 16 x 8 map), rgb.exr (a colour map), bad_depth.exr
// (distances with a NaN, a zero and a negative one).
const MapErrorCase kMapErrors[] = {
    {"map_smaller_than_the_input",
     {"--blur-map", "small.exr"},
     1,
     {"small.exr: the map (16 x 8 pixels at 0,0) does not cover the input's data window (24 x 16 pixels at "
      "0,0)"}},
    {"missing_channel",
     {"--blur-map", "rgb.exr", "--map-channel", "Z"},
     1,
     {"rgb.exr: has no channel 'Z'", "R, G, B"}},
    {"missing_map", {"--blur-map", "none.exr"}, 1, {"none.exr: cannot read"}},
    {"nan_zero_and_negative_distances",
     {"--depth-map", "bad_depth.exr", "--focus-distance", "2"},
     1,
     {"bad_depth.exr: 3 distances are NaN, zero or negative (the first at pixel 5,2: nan)"}},
    {"focus_at_outside_the_map",
     {"--blur-map", "rgb.exr", "--focus-at", "24,3"},
     1,
     {"--focus-at 24,3 lies outside"}},
    {"both_maps",
     {"--blur-map", "rgb.exr", "--depth-map", "rgb.exr"},
     2,
     {"--blur-map and --depth-map exclude"}},
    {"depth_without_a_focus", {"--depth-map", "rgb.exr"}, 2, {"--focus-distance D or --focus-at X,Y"}},
    {"blur_focus_with_a_depth_map",
     {"--depth-map", "rgb.exr", "--focus-distance", "2", "--focus-value", "0.5"},
     2,
     {"--focus-value is a blur map's focus"}},
    {"focus_twice",
     {"--blur-map", "rgb.exr", "--focus-at", "1,1", "--focus-value", "0.5"},
     2,
     {"both set the focus"}},
    {"map_option_without_a_map", {"--map-channel", "Z"}, 2, {"--map-channel needs a map"}},
    {"radius_out_without_a_map", {"--radius-out", "r.exr"}, 2, {"--radius-out needs a map"}},
    {"zero_focus_distance",
     {"--depth-map", "rgb.exr", "--focus-distance", "0"},
     2,
     {"--focus-distance", "at least"}},
    {"focus_at_not_a_pixel",
     {"--blur-map", "rgb.exr", "--focus-at", "3;4"},
     2,
     {"--focus-at", "expects a pixel X,Y"}},
};

// Every map error stops the run with its exit code and one line that names the fault, before any output.
TEST(DefocusOptions, MapErrorsStopTheRunWithTheirCodeAndMessage) {
  TempDir dir;
  WritePicture(dir / "in.exr", kW, kH, 4, OIIO::TypeDesc::FLOAT, Scene());
  WritePicture(dir / "small.exr", 16, 8, 1, OIIO::TypeDesc::FLOAT, std::vector<float>(16 * 8, 0.5f));
  WritePicture(dir / "rgb.exr", kW, kH, 3, OIIO::TypeDesc::FLOAT, Pattern(kW, kH, 3));
  std::vector<float> bad = Plane(3.0f);
  bad[2 * kW + 5] = std::numeric_limits<float>::quiet_NaN();
  bad[7 * kW + 1] = 0.0f;
  bad[15 * kW + 23] = -4.0f;
  WritePicture(dir / "bad_depth.exr", kW, kH, 1, OIIO::TypeDesc::FLOAT, bad);
  for (const MapErrorCase& c : kMapErrors) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"render", dir / "in.exr", dir / "out.exr", "--cpu"};
    for (const std::string& a : c.args) {
      const bool file = a.size() > 4 && a.substr(a.size() - 4) == ".exr";
      args.push_back(file ? dir / a : a);
    }
    const RunResult run = RunMorix(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(CountOf(run.err, "\n"), 1) << run.err;
    EXPECT_EQ(run.err.rfind("morix: ", 0), 0u) << run.err;
    for (const std::string& part : c.message) EXPECT_NE(run.err.find(part), std::string::npos) << run.err;
    EXPECT_FALSE(OIIO::Filesystem::exists(dir / "out.exr"));
    EXPECT_FALSE(OIIO::Filesystem::exists(dir / "r.exr"));
  }
}

struct KnownMapCase {
  const char* name;
  std::vector<std::string> args;  // the map file is map.exr
  std::vector<float> map;
  bool uniform;  // the uniform render at the same radius; else the input itself
};

// A map whose radius is the full one everywhere gives the uniform render (a blur map of 1 focused at 0, a
// depth map of distances at infinity or beyond the focus's reach), and one whose radius is 0 everywhere
// gives the input back.
TEST(DefocusOptions, MapsOfOneRadiusGiveTheUniformRenderOrTheInput) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const KnownMapCase cases[] = {
      {"blur_map_of_one", {"--blur-map"}, Plane(1.0f), true},
      {"inverted_blur_map_of_zero", {"--invert-map", "--blur-map"}, Plane(0.0f), true},
      {"depth_at_infinity", {"--focus-distance", "5", "--depth-map"}, Plane(kInf), true},
      {"depth_nearer_than_half_the_focus", {"--focus-distance", "10", "--depth-map"}, Plane(4.0f), true},
      {"blur_map_at_the_focus", {"--focus-value", "0.3", "--blur-map"}, Plane(0.3f), false},
      {"depth_at_the_focus", {"--focus-distance", "7.5", "--depth-map"}, Plane(7.5f), false},
  };
  TempDir dir;
  const std::vector<float> scene = Scene();
  WritePicture(dir / "in.exr", kW, kH, 4, OIIO::TypeDesc::FLOAT, scene);
  const std::vector<std::string> common = {"--radius", "5", "--quiet", "--highlight-gain", "2"};
  std::vector<std::string> uniformArgs = {"render", dir / "in.exr", dir / "uniform.exr", "--cpu"};
  uniformArgs.insert(uniformArgs.end(), common.begin(), common.end());
  ASSERT_EQ(RunMorix(uniformArgs).exitCode, 0);
  const Picture uniform = ReadPicture(dir / "uniform.exr");
  const Picture input = ReadPicture(dir / "in.exr");
  for (const KnownMapCase& c : cases) {
    SCOPED_TRACE(c.name);
    WritePicture(dir / "map.exr", kW, kH, 1, OIIO::TypeDesc::FLOAT, c.map);
    std::vector<std::string> args = {"render", dir / "in.exr", dir / "out.exr"};
    args.insert(args.end(), common.begin(), common.end());
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(dir / "map.exr");
    const RunResult run = RunMorix(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Picture out = ReadPicture(dir / "out.exr");
    if (c.uniform) {
      EXPECT_LE(WorstRelative(out, uniform), 1e-5);
    } else {
      EXPECT_EQ(out.pixels, input.pixels);
    }
  }
  EXPECT_GT(WorstRelative(uniform, input), 0.1) << "the uniform render must differ from the input";
}

// A map path with a frame pattern follows the frames: frame 1's map keeps its frame sharp, frame 2's blurs
// it whole; a still map serves every frame.
TEST(DefocusOptions, ASequenceOfMapsFollowsItsFrames) {
  TempDir dir;
  const std::vector<float> scene = Scene();
  for (const char* name : {"in.0001.exr", "in.0002.exr"}) {
    WritePicture(dir / name, kW, kH, 4, OIIO::TypeDesc::FLOAT, scene);
  }
  WritePicture(dir / "map.0001.exr", kW, kH, 1, OIIO::TypeDesc::FLOAT, Plane(0.0f));
  WritePicture(dir / "map.0002.exr", kW, kH, 1, OIIO::TypeDesc::FLOAT, Plane(1.0f));
  ASSERT_EQ(RunMorix({"render", dir / "in.0001.exr", dir / "uniform.exr", "--radius", "4", "--cpu"}).exitCode,
            0);
  RunResult run =
      RunMorix({"render", dir / "in.####.exr", dir / "out.####.exr", "--frames", "1-2", "--radius", "4",
                "--blur-map", dir / "map.####.exr", "--radius-out", dir / "r.####.exr"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Picture input = ReadPicture(dir / "in.0001.exr");
  EXPECT_EQ(ReadPicture(dir / "out.0001.exr").pixels, input.pixels);
  EXPECT_LE(WorstRelative(ReadPicture(dir / "out.0002.exr"), ReadPicture(dir / "uniform.exr")), 1e-5);
  EXPECT_EQ(ReadPicture(dir / "r.0001.exr").pixels, Plane(0.0f));
  EXPECT_EQ(ReadPicture(dir / "r.0002.exr").pixels, Plane(1.0f));

  run = RunMorix({"render", dir / "in.####.exr", dir / "still.####.exr", "--frames", "1-2", "--radius", "4",
                  "--blur-map", dir / "map.0002.exr"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadPicture(dir / "still.0001.exr").pixels, ReadPicture(dir / "out.0002.exr").pixels);
  EXPECT_EQ(ReadPicture(dir / "still.0002.exr").pixels, ReadPicture(dir / "out.0002.exr").pixels);

  // A sequence whose last map is missing fails before any frame renders.
  run = RunMorix({"render", dir / "in.####.exr", dir / "gap.####.exr", "--frames", "1-3", "--missing", "skip",
                  "--blur-map", dir / "map.####.exr"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("map.0003.exr: cannot read"), std::string::npos) << run.err;
  EXPECT_FALSE(OIIO::Filesystem::exists(dir / "gap.0001.exr"));
}

// --focus-at takes the focus from the map at that pixel: the same render as the value typed, for a blur
// map and for a depth map, whether the distances come in a file of their own or as the input's Z channel.
TEST(DefocusOptions, FocusAtPicksTheFocusFromTheMap) {
  TempDir dir;
  const std::vector<float> scene = Scene();
  WritePicture(dir / "in.exr", kW, kH, 4, OIIO::TypeDesc::FLOAT, scene);
  std::vector<float> blur(size_t(kW) * kH);
  std::vector<float> depth(blur.size());
  std::vector<float> rgbaz;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const size_t i = size_t(y) * kW + x;
      blur[i] = x < 12 ? 0.2f : 0.8f;
      depth[i] = x < 12 ? 3.0f : 12.0f;
      for (int c = 0; c < 4; ++c) rgbaz.push_back(scene[i * 4 + c]);
      rgbaz.push_back(depth[i]);
    }
  }
  WritePicture(dir / "blur.exr", kW, kH, 1, OIIO::TypeDesc::FLOAT, blur);
  WritePicture(dir / "depth.exr", kW, kH, 1, OIIO::TypeDesc::FLOAT, depth);
  WritePicture(dir / "rgbaz.exr", kW, kH, 5, OIIO::TypeDesc::FLOAT, rgbaz, RgbazChannels);
  const auto render = [&dir](const std::string& in, const std::string& out, std::vector<std::string> more) {
    std::vector<std::string> args = {"render", dir / in, dir / out, "--radius", "6", "--quiet"};
    args.insert(args.end(), more.begin(), more.end());
    const RunResult run = RunMorix(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run;
  };
  const RunResult picked = render(
      "in.exr", "at.exr",
      {"--blur-map", dir / "blur.exr", "--focus-at", "20,3", "--radius-out", dir / "r.exr", "--verbose"});
  EXPECT_NE(picked.err.find("focuses at 0.800000012, the map's value at --focus-at 20,3"), std::string::npos)
      << picked.err;
  render("in.exr", "typed.exr", {"--blur-map", dir / "blur.exr", "--focus-value", "0.8"});
  EXPECT_EQ(ReadPicture(dir / "at.exr").pixels, ReadPicture(dir / "typed.exr").pixels);
  // The radius image: the right half in focus, the left at |0.2 - 0.8| of the full radius.
  const Picture radius = ReadPicture(dir / "r.exr");
  EXPECT_FLOAT_EQ(radius.At(20, 3, 0), 0.0f);
  EXPECT_FLOAT_EQ(radius.At(2, 9, 0), std::fabs(0.2f - 0.8f));

  render("in.exr", "depth_at.exr", {"--depth-map", dir / "depth.exr", "--focus-at", "2,2"});
  render("in.exr", "depth_typed.exr", {"--depth-map", dir / "depth.exr", "--focus-distance", "3"});
  render("rgbaz.exr", "z_at.exr",
         {"--depth-map", dir / "rgbaz.exr", "--map-channel", "Z", "--focus-at", "2,2"});
  const Picture depthAt = ReadPicture(dir / "depth_at.exr");
  EXPECT_EQ(depthAt.pixels, ReadPicture(dir / "depth_typed.exr").pixels);
  EXPECT_EQ(depthAt.pixels, ReadPicture(dir / "z_at.exr").pixels);
  EXPECT_NE(depthAt.pixels, ReadPicture(dir / "at.exr").pixels) << "another focus, another render";
}

void AtOneHundredFifty(OIIO::ImageSpec& spec) {
  spec.x = 100;
  spec.y = 50;
  spec.full_x = 0;
  spec.full_y = 0;
  spec.full_width = 320;
  spec.full_height = 200;
}

// The radius image of an input whose data window lies away from the origin covers that data window in the
// input's display window, as the render does, so the two overlay; a format without windows takes the pixels.
TEST(DefocusOptions, TheRadiusImageLiesOverTheRender) {
  TempDir dir;
  WritePicture(dir / "in.exr", kW, kH, 4, OIIO::TypeDesc::FLOAT, Scene(), AtOneHundredFifty);
  std::vector<float> blur(size_t(kW) * kH);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) blur[size_t(y) * kW + x] = x < 12 ? 0.2f : 0.8f;
  }
  WritePicture(dir / "map.exr", kW, kH, 1, OIIO::TypeDesc::FLOAT, blur, AtOneHundredFifty);
  const struct {
    const char* radiusOut;
    bool windows;
  } cases[] = {{"r.exr", true}, {"r.png", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.radiusOut);
    const RunResult run =
        RunMorix({"render", dir / "in.exr", dir / "out.exr", "--radius", "4", "--blur-map", dir / "map.exr",
                  "--focus-value", "0.8", "--radius-out", dir / c.radiusOut});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Picture out = ReadPicture(dir / "out.exr");
    const Picture radius = ReadPicture(dir / c.radiusOut);
    EXPECT_EQ(radius.spec.width, kW);
    EXPECT_EQ(radius.spec.height, kH);
    EXPECT_EQ(radius.spec.x, c.windows ? out.spec.x : 0);
    EXPECT_EQ(radius.spec.y, c.windows ? out.spec.y : 0);
    EXPECT_EQ(radius.spec.full_x, c.windows ? out.spec.full_x : 0);
    EXPECT_EQ(radius.spec.full_y, c.windows ? out.spec.full_y : 0);
    EXPECT_EQ(radius.spec.full_width, c.windows ? out.spec.full_width : kW);
    EXPECT_EQ(radius.spec.full_height, c.windows ? out.spec.full_height : kH);
    // The render's own windows are the input's; the radius image's pixels are the map's, in their place.
    EXPECT_EQ(out.spec.x, 100);
    EXPECT_EQ(out.spec.y, 50);
    EXPECT_EQ(out.spec.full_width, 320);
    EXPECT_EQ(out.spec.full_height, 200);
    EXPECT_NEAR(radius.At(2, 3, 0), 0.6f, c.windows ? 1e-6f : 0.5f / 255.0f);
    EXPECT_EQ(radius.At(20, 3, 0), 0.0f);
  }
}

// The output records the map options among its settings, and a map render sent to the CPU says so (--cpu:
// on a machine with a GPU the automatic choice would take it there).
TEST(DefocusOptions, TheOutputRecordsTheMapAndTheReportSaysCpu) {
  TempDir dir;
  WritePicture(dir / "in.exr", kW, kH, 4, OIIO::TypeDesc::FLOAT, Scene());
  WritePicture(dir / "map.png", kW, kH, 1, OIIO::TypeDesc::UINT8, Plane(1.0f));
  const RunResult run =
      RunMorix({"render", dir / "in.exr", dir / "out.exr", "--radius", "3", "--blur-map", dir / "map.png",
                "--invert-map", "--focus-value", "0.25", "--report", "json", "--cpu"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("\"backend\":\"cpu\""), std::string::npos) << run.out;
  const Picture out = ReadPicture(dir / "out.exr");
  const std::string settings = out.spec.get_string_attribute("morix:settings");
  EXPECT_NE(settings.find("--blur-map " + (dir / "map.png") + " --focus-value 0.25 --invert-map"),
            std::string::npos)
      << settings;
  EXPECT_EQ(settings.find("--focus-distance"), std::string::npos) << settings;

  const RunResult verbose = RunMorix({"render", dir / "in.exr", dir / "out2.exr", "--radius", "3",
                                      "--blur-map", dir / "map.png", "-v", "--cpu"});
  ASSERT_EQ(verbose.exitCode, 0) << verbose.err;
  EXPECT_NE(verbose.err.find("out2.exr rendered on the CPU\n"), std::string::npos) << verbose.err;
  // Without a map, the settings name no map option.
  ASSERT_EQ(RunMorix({"render", dir / "in.exr", dir / "plain.exr", "--radius", "3", "--cpu"}).exitCode, 0);
  EXPECT_EQ(ReadPicture(dir / "plain.exr").spec.get_string_attribute("morix:settings").find("map"),
            std::string::npos);
}

}  // namespace
}  // namespace morix::test
