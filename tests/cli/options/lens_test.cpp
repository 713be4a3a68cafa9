// `morix render` through a thin lens (--focal-length, --f-stop, --sensor-width, --depth-unit) with a depth
// map: the blur against the lens's formula, a focus pull's far blur, the lens's errors and its limit, and a
// keyed pull that changes smoothly from frame to frame.
#include <gtest/gtest.h>

#include <OpenImageIO/filesystem.h>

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

// The thin lens's blur radius in pixels, as the optics have it: half the circle of confusion
// (f / N) x f / (d - f) x |z - d| / z on the sensor, in pixels of the sensor's width. Millimetres throughout.
double LensRadius(double f, double n, double sensor, double width, double dMm, double zMm) {
  const double coc = (f / n) * f / (dMm - f) * (std::isinf(zMm) ? 1.0 : std::fabs(zMm - dMm) / zMm);
  return 0.5 * coc * width / sensor;
}

// The far radius a verbose line reports for `output`.
double FarRadiusOf(const std::string& err, const std::string& output) {
  const std::string marker = output + ": the lens focused at ";
  const size_t at = err.find(marker);
  if (at == std::string::npos) return NAN;
  const std::string by = " blurs the far distance by ";
  return std::stod(err.substr(err.find(by, at) + by.size()));
}

struct LensCase {
  const char* name;
  double unit;   // --depth-unit: metres per map unit
  double focus;  // --focus-distance, in map units
  std::vector<std::string> lens;
  double f, n, sensor;
  double fullWidth = kW;  // the full-resolution width the lens's pixels are counted in
};

// Each column of the map holds its own distance, some in front of the focus and some behind, one at it and
// one at infinity.
TEST(Lens, TheBlurIsTheThinLensCircleAtEveryDistance) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double metres[] = {0.4, 0.7, 1.0, 1.5, 2.0, 2.5, 4.0, 9.0, 40.0, kInf};
  const LensCase cases[] = {
      {"metres", 1.0, 2.0, {"--focal-length", "50", "--f-stop", "2", "--sensor-width", "4"}, 50, 2, 4},
      {"centimetres",
       0.01,
       200.0,
       {"--focal-length", "50", "--f-stop", "2", "--sensor-width", "4", "--depth-unit", "0.01"},
       50,
       2,
       4},
      {"long_lens_default_sensor", 1.0, 2.0, {"--focal-length", "300", "--f-stop", "4"}, 300, 4, 36},
      // A proxy at half resolution stands for an image twice as wide, whose pixels the radius counts.
      {"proxy",
       1.0,
       2.0,
       {"--focal-length", "50", "--f-stop", "2", "--sensor-width", "4", "--proxy-scale", "0.5"},
       50,
       2,
       4,
       2.0 * kW},
  };
  TempDir dir;
  WritePicture(dir / "in.exr", kW, kH, 4, OIIO::TypeDesc::FLOAT, Scene());
  for (const LensCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> depth(size_t(kW) * kH);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) depth[size_t(y) * kW + x] = float(metres[x % 10] / c.unit);
    }
    WritePicture(dir / "depth.exr", kW, kH, 1, OIIO::TypeDesc::FLOAT, depth);
    std::vector<std::string> args = {"render",
                                     dir / "in.exr",
                                     dir / "out.exr",
                                     "-q",
                                     "-v",
                                     "--depth-map",
                                     dir / "depth.exr",
                                     "--focus-distance",
                                     std::to_string(c.focus),
                                     "--radius-out",
                                     dir / "r.exr"};
    args.insert(args.end(), c.lens.begin(), c.lens.end());
    const RunResult run = RunMorix(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const double far = FarRadiusOf(run.err, dir / "out.exr");
    EXPECT_NEAR(far, LensRadius(c.f, c.n, c.sensor, c.fullWidth, 2000.0, kInf), 1e-6 * far) << run.err;
    // The radius image holds each pixel's blur as a share of the far blur.
    const Picture share = ReadPicture(dir / "r.exr");
    for (int x = 0; x < 10; ++x) {
      SCOPED_TRACE(metres[x]);
      const double expected = LensRadius(c.f, c.n, c.sensor, c.fullWidth, 2000.0, metres[x] * 1000.0);
      EXPECT_NEAR(share.At(x, 5, 0) * far, expected, 1e-5 * far);
    }
    EXPECT_GT(share.At(0, 5, 0), 1.0f) << "the near blur passes the far one";
    const std::string settings = ReadPicture(dir / "out.exr").spec.get_string_attribute("morix:settings");
    EXPECT_EQ(settings.find("--radius "), std::string::npos) << settings;
    EXPECT_NE(settings.find("--focal-length"), std::string::npos) << settings;
  }
}

// As the focus comes nearer, the far blur grows as the lens's does: (f / N) x f / (d - f).
TEST(Lens, AFocusPullChangesTheFarBlurAsALensDoes) {
  TempDir dir;
  for (int f = 1; f <= 5; ++f) {
    WritePicture(dir / ("in." + std::to_string(f) + ".exr"), kW, kH, 4, OIIO::TypeDesc::FLOAT, Scene());
  }
  std::vector<float> depth(size_t(kW) * kH);
  for (size_t i = 0; i < depth.size(); ++i) depth[i] = 0.5f + float(i % kW);
  WritePicture(dir / "depth.exr", kW, kH, 1, OIIO::TypeDesc::FLOAT, depth);
  const RunResult run = RunMorix({"render", dir / "in.#.exr", dir / "out.#.exr", "--frames", "1-5", "-q",
                                  "-v", "--depth-map", dir / "depth.exr", "--focus-distance", "1:12,5:0.5",
                                  "--focal-length", "85", "--f-stop", "1.8", "--sensor-width", "3"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  double previous = 0.0;
  for (int f = 1; f <= 5; ++f) {
    SCOPED_TRACE(f);
    const double d = 12.0 + (0.5 - 12.0) * (f - 1) / 4.0;
    const double far = FarRadiusOf(run.err, dir / ("out." + std::to_string(f) + ".exr"));
    EXPECT_NEAR(far, LensRadius(85, 1.8, 3, kW, d * 1000.0, std::numeric_limits<double>::infinity()),
                1e-6 * far);
    EXPECT_GT(far, previous);
    previous = far;
  }
  // A resubmit compares each frame with its own values: keys written otherwise that give every frame the same
  // values leave them all; a keyed f-stop that changes from frame 2 on renders those again.
  const auto resubmit = [&dir](const std::string& distance, const std::string& stop) {
    const RunResult again =
        RunMorix({"render", dir / "in.#.exr", dir / "out.#.exr", "--frames", "1-5", "-q", "--depth-map",
                  dir / "depth.exr", "--focus-distance", distance, "--focal-length", "85", "--f-stop", stop,
                  "--sensor-width", "3", "--skip-existing", "--report", "json"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    std::string statuses;
    for (size_t at = 0; (at = again.out.find("\"status\":\"", at)) != std::string::npos; ++at) {
      statuses += again.out.substr(at + 10, 1);  // r(endered) or s(kipped)
    }
    return statuses;
  };
  EXPECT_EQ(resubmit("1:12,3:6.25,5:0.5", "1.8"), "sssss");
  EXPECT_EQ(resubmit("1:12,5:0.5", "1:1.8,5:2.8"), "srrrr");
}

struct LensErrorCase {
  const char* name;
  std::vector<std::string> args;  // after IN, OUT and the depth map (depth.exr, distances 0.5 to 3)
  int exitCode;
  const char* message;
};

const LensErrorCase kLensErrors[] = {
    {"radius_with_a_lens",
     {"--focus-distance", "2", "--focal-length", "50", "--f-stop", "2", "--radius", "10"},
     2,
     "--radius and the lens exclude each other"},
    {"focal_length_alone",
     {"--focus-distance", "2", "--focal-length", "50"},
     2,
     "--focal-length needs --f-stop"},
    {"f_stop_alone", {"--focus-distance", "2", "--f-stop", "2"}, 2, "--f-stop needs --focal-length"},
    {"sensor_without_a_lens",
     {"--focus-distance", "2", "--sensor-width", "24"},
     2,
     "--sensor-width belongs to the lens"},
    {"unit_without_a_lens",
     {"--focus-distance", "2", "--depth-unit", "0.01"},
     2,
     "--depth-unit belongs to the lens"},
    {"focus_within_the_focal_length",
     {"--focus-distance", "0.05", "--focal-length", "50", "--f-stop", "2"},
     2,
     "--focus-distance 0.05 (0.05 m) is not beyond the focal length of 50 mm"},
    {"keyed_focus_reaching_the_focal_length",
     {"--frames", "1-3", "--focus-distance", "1:2,3:0.01", "--focal-length", "50", "--f-stop", "2"},
     2,
     "--focus-distance 0.01"},
    {"zero_f_stop", {"--focus-distance", "2", "--focal-length", "50", "--f-stop", "0"}, 2, "--f-stop"},
    {"keyed_f_stop_out_of_range",
     {"--frames", "1-3", "--focus-distance", "2", "--focal-length", "50", "--f-stop", "1:2,3:0"},
     2,
     "--f-stop: its keys give frame 3 the value 0"},
    {"focus_at_within_the_focal_length",
     {"--focus-at", "0,0", "--focal-length", "600", "--f-stop", "2"},
     1,
     "--focus-at 0,0 holds 0.5, not beyond the focal length of 600 mm"},
};

TEST(Lens, LensErrorsStopTheRunWithTheirCodeAndMessage) {
  TempDir dir;
  for (int f : {1, 2, 3}) {
    WritePicture(dir / ("in." + std::to_string(f) + ".exr"), kW, kH, 4, OIIO::TypeDesc::FLOAT, Scene());
  }
  std::vector<float> depth(size_t(kW) * kH);
  for (size_t i = 0; i < depth.size(); ++i) depth[i] = 0.5f + 2.5f * float(i % kW) / (kW - 1);
  WritePicture(dir / "depth.exr", kW, kH, 1, OIIO::TypeDesc::FLOAT, depth);
  for (const LensErrorCase& c : kLensErrors) {
    SCOPED_TRACE(c.name);
    const bool sequence = c.args[0] == "--frames";
    std::vector<std::string> args = {"render", dir / (sequence ? "in.#.exr" : "in.1.exr"),
                                     dir / (sequence ? "out.#.exr" : "out.exr"), "--depth-map",
                                     dir / "depth.exr"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult run = RunMorix(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(CountOf(run.err, "\n"), 1) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    for (const std::string& name : dir.List()) EXPECT_EQ(name.rfind("out", 0), std::string::npos) << name;
  }
  // A blur map takes no lens.
  WritePicture(dir / "blur.exr", kW, kH, 1, OIIO::TypeDesc::FLOAT, std::vector<float>(depth.size(), 0.5f));
  const RunResult blur = RunMorix({"render", dir / "in.1.exr", dir / "out.exr", "--blur-map",
                                   dir / "blur.exr", "--focal-length", "50", "--f-stop", "2"});
  EXPECT_EQ(blur.exitCode, 2);
  EXPECT_NE(blur.err.find("the lens takes --depth-map, not --blur-map"), std::string::npos) << blur.err;
}

// What lies very near blurs by the option's limit of 500 pixels at the most, and the run says which frame
// reached it.
TEST(Lens, TheNearBlurStopsAtTheLimitWithAWarning) {
  TempDir dir;
  for (int f : {1, 2}) {
    WritePicture(dir / ("in." + std::to_string(f) + ".exr"), kW, kH, 4, OIIO::TypeDesc::FLOAT, Scene());
  }
  std::vector<float> depth(size_t(kW) * kH, 3.0f);
  depth[5 * kW + 2] = 0.06f;  // just beyond the focal length
  WritePicture(dir / "depth.exr", kW, kH, 1, OIIO::TypeDesc::FLOAT, depth);
  const RunResult run =
      RunMorix({"render", dir / "in.#.exr", dir / "out.#.exr", "--frames", "1-2", "-q", "-v", "--depth-map",
                dir / "depth.exr", "--focus-distance", "1:1,2:3", "--focal-length", "50", "--f-stop",
                "1:22,2:1.4", "--sensor-width", "0.5", "--radius-out", dir / "r.#.exr"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Frame 1 at f/22: the near pixel's blur stays below the limit; frame 2 at f/1.4 passes it.
  const double far1 = FarRadiusOf(run.err, dir / "out.1.exr");
  const double far2 = FarRadiusOf(run.err, dir / "out.2.exr");
  const double near1 = LensRadius(50, 22, 0.5, kW, 1000.0, 60.0);
  ASSERT_LT(near1, 500.0);
  ASSERT_GT(LensRadius(50, 1.4, 0.5, kW, 3000.0, 60.0), 500.0);
  EXPECT_NEAR(ReadPicture(dir / "r.1.exr").At(2, 5, 0) * far1, near1, 1e-4 * near1);
  EXPECT_NEAR(ReadPicture(dir / "r.2.exr").At(2, 5, 0) * far2, 500.0, 1e-3);
  EXPECT_EQ(run.err.find("(frame 1): the lens's blur reaches"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("out.2.exr (frame 2): the lens's blur reaches the limit of 500 px"),
            std::string::npos)
      << run.err;
}

// A 24-frame pull on a small scene: no frame changes much more than the frames beside it. The mean change
// from one frame to the next stays below twice the mean of the changes before and after it.
TEST(Lens, A24FramePullChangesSmoothly) {
  constexpr int kW2 = 48;
  constexpr int kH2 = 32;
  TempDir dir;
  std::vector<float> scene = Pattern(kW2, kH2, 4);
  std::vector<float> depth(size_t(kW2) * kH2);
  for (int y = 0; y < kH2; ++y) {
    for (int x = 0; x < kW2; ++x) {
      const size_t i = size_t(y) * kW2 + x;
      depth[i] = 1.0f + 0.25f * float(x);  // 1 m on the left to 12.75 m on the right
      if ((x * 7 + y * 5) % 23 == 0) {
        for (int c = 0; c < 3; ++c) scene[i * 4 + c] = 4.0f;
      }
    }
  }
  for (int f = 1; f <= 24; ++f) {
    WritePicture(dir / ("in." + std::to_string(f) + ".exr"), kW2, kH2, 4, OIIO::TypeDesc::FLOAT, scene);
  }
  WritePicture(dir / "depth.exr", kW2, kH2, 1, OIIO::TypeDesc::FLOAT, depth);
  const RunResult run =
      RunMorix({"render", dir / "in.#.exr", dir / "out.#.exr", "--frames", "1-24", "-q", "--depth-map",
                dir / "depth.exr", "--focus-distance", "1:1.5,24:10", "--interpolation", "smooth",
                "--focal-length", "50", "--f-stop", "2", "--sensor-width", "12"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<Picture> frames;
  for (int f = 1; f <= 24; ++f) frames.push_back(ReadPicture(dir / ("out." + std::to_string(f) + ".exr")));
  std::vector<double> change;  // change[i]: from frame i + 1 to frame i + 2
  for (size_t i = 0; i + 1 < frames.size(); ++i) {
    double sum = 0.0;
    for (size_t p = 0; p < frames[i].pixels.size(); ++p) {
      sum += std::fabs(double(frames[i + 1].pixels[p]) - frames[i].pixels[p]);
    }
    change.push_back(sum / double(frames[i].pixels.size()));
  }
  for (size_t i = 1; i + 1 < change.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "from frame " << i + 1 << " to " << i + 2);
    EXPECT_LE(change[i], 2.0 * 0.5 * (change[i - 1] + change[i + 1]))
        << change[i - 1] << " " << change[i + 1];
  }
  EXPECT_GT(change[11], 0.0) << "the pull changes the frames";
}

}  // namespace
}  // namespace morix::test
