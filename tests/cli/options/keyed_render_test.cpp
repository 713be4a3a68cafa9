// `morix render` with keyed options over a sequence, end to end on tiny images: every frame is the still
// render of its own values, which it records; bad keys stop the run before anything is written.
#include <gtest/gtest.h>

#include <OpenImageIO/filesystem.h>

#include <cmath>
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

void WriteFrames(const TempDir& dir, int first, int last) {
  for (int f = first; f <= last; ++f) {
    WritePicture(dir / ("in." + std::to_string(f) + ".exr"), kW, kH, 4, OIIO::TypeDesc::FLOAT, Scene());
  }
}

std::string Out(const TempDir& dir, int frame) {
  return dir / ("out." + std::to_string(frame) + ".exr");
}

std::string SettingsOf(const std::string& path) {
  return ReadPicture(path).spec.get_string_attribute("morix:settings");
}

// The value after `flag` in a settings record.
double RecordedValue(const std::string& settings, const std::string& flag) {
  const size_t at = settings.find(flag + " ");
  EXPECT_NE(at, std::string::npos) << settings;
  return at == std::string::npos ? NAN : std::stod(settings.substr(at + flag.size() + 1));
}

// The still render of `in.<frame>.exr` with `args`, compared with the keyed render's frame.
void ExpectStillEquals(const TempDir& dir, int frame, const std::vector<std::string>& args) {
  std::vector<std::string> still = {"render", dir / ("in." + std::to_string(frame) + ".exr"),
                                    dir / "still.exr", "--cpu", "-q"};
  still.insert(still.end(), args.begin(), args.end());
  const RunResult run = RunMorix(still);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadPicture(dir / "still.exr").pixels, ReadPicture(Out(dir, frame)).pixels) << "frame " << frame;
}

// Linear keys: before the first key the first value holds, after the last the last; between them the
// straight line, each frame rendering as the still with its values and recording them.
TEST(KeyedRender, EachFrameIsTheStillOfItsLinearValues) {
  TempDir dir;
  WriteFrames(dir, 1, 8);
  const RunResult run =
      RunMorix({"render", dir / "in.#.exr", dir / "out.#.exr", "--frames", "1-8", "--cpu", "-q", "--radius",
                "2:2,6:10", "--mix", "3:100,7:60", "--rotation", "5:-30", "--report", "json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const struct {
    int frame;
    const char* radius;
    const char* mix;
  } frames[] = {{1, "2", "100"}, {4, "6", "90"}, {5, "8", "80"}, {8, "10", "60"}};
  for (const auto& f : frames) {
    SCOPED_TRACE(f.frame);
    const std::string settings = SettingsOf(Out(dir, f.frame));
    EXPECT_NE(settings.find(std::string("--radius ") + f.radius + " "), std::string::npos) << settings;
    EXPECT_NE(settings.find(std::string("--mix ") + f.mix + " "), std::string::npos) << settings;
    EXPECT_NE(settings.find("--rotation -30 "), std::string::npos) << settings;
    EXPECT_NE(run.out.find("\"frame\":" + std::to_string(f.frame) + ","), std::string::npos);
    EXPECT_NE(run.out.find("\"settings\":\"" + settings + "\""), std::string::npos) << "the report line";
    ExpectStillEquals(dir, f.frame, {"--radius", f.radius, "--mix", f.mix, "--rotation", "-30"});
  }
  EXPECT_NE(ReadPicture(Out(dir, 1)).pixels, ReadPicture(Out(dir, 8)).pixels) << "the keys change the frames";
}

// Smooth keys: the recorded value of every frame lies within its keys' range, eases away from the first key
// more slowly than the line, and the still render of the recorded value is the frame bit for bit.
TEST(KeyedRender, EachFrameIsTheStillOfItsSmoothValues) {
  TempDir dir;
  WriteFrames(dir, 1, 9);
  const RunResult run = RunMorix({"render", dir / "in.#.exr", dir / "out.#.exr", "--frames", "1-9", "--cpu",
                                  "-q", "--radius", "2:1,5:3.7,8:9", "--interpolation", "smooth",
                                  "--blade-curvature", "2:0,8:1", "--blades", "6"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  double previous = 0.0;
  for (int f = 1; f <= 9; ++f) {
    SCOPED_TRACE(f);
    const std::string settings = SettingsOf(Out(dir, f));
    const double radius = RecordedValue(settings, "--radius");
    const double curvature = RecordedValue(settings, "--blade-curvature");
    EXPECT_GE(radius, 1.0);
    EXPECT_LE(radius, 9.0);
    EXPECT_GE(radius, previous) << "rising keys give a rising curve";
    previous = radius;
    if (f == 3) {
      EXPECT_GT(radius, 1.0);
      EXPECT_LT(radius, 1.0 + (3.7 - 1.0) / 3.0) << "eases away from the first key";
    }
    if (f == 5) {
      EXPECT_EQ(radius, 3.7);
    }
    if (f <= 2) {
      EXPECT_EQ(curvature, 0.0);
    }
    if (f == 9) {
      EXPECT_EQ(radius, 9.0);
    }
    if (f == 1 || f == 3 || f == 6 || f == 9) {
      char radiusText[32], curvatureText[32];
      std::snprintf(radiusText, sizeof radiusText, "%.9g", radius);
      std::snprintf(curvatureText, sizeof curvatureText, "%.9g", curvature);
      ExpectStillEquals(dir, f,
                        {"--radius", radiusText, "--blade-curvature", curvatureText, "--blades", "6"});
    }
  }
}

// Keyed --focus-at follows a subject: the pixel between keys is rounded to the nearest, and each frame
// focuses on its own map's value there, as a still focused at that pixel does.
TEST(KeyedRender, FocusAtFollowsItsKeys) {
  TempDir dir;
  WriteFrames(dir, 1, 5);
  std::vector<float> blur(size_t(kW) * kH);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) blur[size_t(y) * kW + x] = x < 12 ? 0.2f : 0.8f;
  }
  WritePicture(dir / "blur.exr", kW, kH, 1, OIIO::TypeDesc::FLOAT, blur);
  const RunResult run =
      RunMorix({"render", dir / "in.#.exr", dir / "out.#.exr", "--frames", "1-5", "-q", "-v", "--radius", "6",
                "--blur-map", dir / "blur.exr", "--focus-at", "1:2,3,5:21,7"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // x runs 2, 6.75, 11.5, 16.25, 21 and y 3, 4, 5, 6, 7.
  const struct {
    int frame;
    const char* at;
    const char* focus;
  } frames[] = {{1, "2,3", "0.200000003"},
                {2, "7,4", "0.200000003"},
                {3, "12,5", "0.800000012"},
                {5, "21,7", "0.800000012"}};
  for (const auto& f : frames) {
    SCOPED_TRACE(f.frame);
    EXPECT_NE(run.err.find("out." + std::to_string(f.frame) + ".exr focuses at " + f.focus +
                           ", the map's value at --focus-at " + f.at),
              std::string::npos)
        << run.err;
    EXPECT_NE(SettingsOf(Out(dir, f.frame)).find(std::string("--focus-at ") + f.at), std::string::npos);
    ExpectStillEquals(dir, f.frame, {"--radius", "6", "--blur-map", dir / "blur.exr", "--focus-at", f.at});
  }
  EXPECT_NE(ReadPicture(Out(dir, 2)).pixels, ReadPicture(Out(dir, 3)).pixels);
}

struct KeyErrorCase {
  const char* name;
  std::vector<std::string> args;  // after IN, OUT and --cpu
  std::vector<std::string> message;
};

const KeyErrorCase kKeyErrors[] = {
    {"keys_on_a_still", {"--radius", "1:4,3:8"}, {"--radius: keys FRAME:VALUE need a sequence (--frames)"}},
    {"no_colon_in_a_later_key", {"--frames", "1-3", "--radius", "1:4,8"}, {"--radius", "got key '8'"}},
    {"empty_key", {"--frames", "1-3", "--aspect", "1:1,,3:2"}, {"--aspect", "key 2 of '1:1,,3:2' is empty"}},
    {"descending", {"--frames", "1-3", "--mix", "3:4,1:8"}, {"--mix", "key '1:8' comes after frame 3"}},
    {"fractional_frame", {"--frames", "1-3", "--jitter", "1.5:4"}, {"--jitter", "the frame '1.5'"}},
    {"not_a_value", {"--frames", "1-3", "--softness", "1:4%"}, {"--softness", "the value '4%'"}},
    {"beyond_the_range_at_a_frame",
     {"--frames", "1-6", "--radius", "0:0,10:1000"},
     {"--radius: its keys give frame 6 the value 600, out of range", "from 0 to 500"}},
    {"below_the_range", {"--frames", "1-3", "--aspect", "1:1,3:0"}, {"--aspect", "frame 3 the value 0"}},
    {"whole_number_option", {"--frames", "1-3", "--blades", "1:3,3:6"}, {"--blades: holds one value"}},
    {"choice", {"--frames", "1-3", "--quality", "1:draft"}, {"--quality: holds one value"}},
    {"frame_property", {"--frames", "1-3", "--proxy-scale", "1:0.5"}, {"--proxy-scale: holds one value"}},
    {"bad_interpolation",
     {"--frames", "1-3", "--interpolation", "cubic"},
     {"--interpolation", "linear, smooth"}},
    {"focus_at_without_y",
     {"--frames", "1-3", "--blur-map", "in.1.exr", "--focus-at", "1:3,4,2:5"},
     {"--focus-at", "got key '2:5'"}},
    {"keyed_distance_below_its_range",
     {"--frames", "1-3", "--depth-map", "in.1.exr", "--focus-distance", "1:2,3:0"},
     {"--focus-distance: its keys give frame 3 the value 0"}},
};

TEST(KeyedRender, BadKeysStopTheRunBeforeAnythingIsWritten) {
  TempDir dir;
  WriteFrames(dir, 1, 6);
  for (const KeyErrorCase& c : kKeyErrors) {
    SCOPED_TRACE(c.name);
    const bool sequence = c.args[0] == "--frames";
    std::vector<std::string> args = {"render", dir / (sequence ? "in.#.exr" : "in.1.exr"),
                                     dir / (sequence ? "out.#.exr" : "out.exr"), "--cpu"};
    for (const std::string& a : c.args) args.push_back(a == "in.1.exr" ? dir / a : a);
    const RunResult run = RunMorix(args);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_EQ(CountOf(run.err, "\n"), 1) << run.err;
    for (const std::string& part : c.message) EXPECT_NE(run.err.find(part), std::string::npos) << run.err;
    for (const std::string& name : dir.List()) EXPECT_EQ(name.rfind("out", 0), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace morix::test
