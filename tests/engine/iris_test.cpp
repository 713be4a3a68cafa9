// The iris: the outline the kernel's taps are drawn in to, the taps and weights it gives, and the shape of a
// point of light rendered through it.

#include "engine/kernel/iris.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include "engine/api/render_bokeh.h"
#include "engine/kernel/bokeh_kernel.h"
#include "tests/engine/test_images.h"

namespace morix {
namespace {

using test::HostImage;

constexpr double kPi = 3.141592653589793;

double Radians(double degrees) {
  return degrees * kPi / 180.0;
}

TEST(Iris, ReachFollowsThePolygonAndItsCurvature) {
  struct ReachCase {
    const char* name;
    int32_t blades;
    float curvature, rotation;
    double thetaDegrees, reach;
  };
  const double cos30 = std::cos(Radians(30)), cos36 = std::cos(Radians(36));
  const ReachCase kCases[] = {
      {"hexagon_corner_on_x", 6, 0, 0, 0, 1},
      {"hexagon_side_middle", 6, 0, 0, 30, cos30},
      {"hexagon_side_between", 6, 0, 0, 10, cos30 / std::cos(Radians(20))},
      {"hexagon_turned_corner", 6, 0, 15, 15, 1},
      {"hexagon_turned_side", 6, 0, 15, 45, cos30},
      {"hexagon_turned_by_370", 6, 0, 370, 10, 1},
      {"pentagon_corner_below", 5, 0, 0, -72, 1},
      {"pentagon_side_opposite_corner", 5, 0, 0, 180, cos36},
      {"half_round_side", 6, 0.5f, 0, 30, 0.5 * cos30 + 0.5},
      {"round_is_disc", 6, 1, 7, 30, 1},
      {"sixteen_side", 16, 0, 0, 11.25, std::cos(Radians(11.25))},
      {"triangle_side", 3, 0, 0, 60, 0.5},
      {"disc", 0, 0, 0, 30, 1},
  };
  for (const ReachCase& c : kCases) {
    SCOPED_TRACE(c.name);
    BokehSettings s;
    s.blades = c.blades;
    s.bladeCurvature = c.curvature;
    s.irisRotation = c.rotation;
    EXPECT_NEAR(IrisReach(IrisOf(s), Radians(c.thetaDegrees)), c.reach, 1e-12);
  }
}

TEST(Iris, SettingsOutsideTheirRangesAreClampedForTheKernel) {
  struct ClampCase {
    int32_t blades;
    float curvature;
    int32_t wantBlades;
    double wantCurvature;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const ClampCase& c : {ClampCase{1, 0.5f, 0, 0.0},
                             {2, 0.5f, 0, 0.0},
                             {-4, 0.5f, 0, 0.0},
                             {17, 0.5f, 16, 0.5},
                             {3, -0.5f, 3, 0.0},
                             {9, 2.0f, 9, 1.0},
                             {7, nan, 7, 0.0}}) {
    SCOPED_TRACE(testing::Message() << c.blades << " blades, curvature " << c.curvature);
    BokehSettings s;
    s.blades = c.blades;
    s.bladeCurvature = c.curvature;
    const IrisShape iris = IrisOf(s);
    EXPECT_EQ(iris.blades, c.wantBlades);
    EXPECT_EQ(iris.curvature, c.wantCurvature);
  }
}

// FNV-1a over the record's bytes.
uint64_t Digest(const MorixConstants& k) {
  unsigned char bytes[sizeof k];
  std::memcpy(bytes, &k, sizeof k);
  uint64_t h = 14695981039346656037ull;
  for (unsigned char b : bytes) {
    h ^= b;
    h *= 1099511628211ull;
  }
  return h;
}

struct DiscCase {
  const char* name;
  float radius, aspect, chroma;
  int32_t quality, custom;
  float rotation, jitter;
  double scale, pixelAspect;
  // Of the record that the kernel built before it had an iris, with the C library's sines and cosines and
  // with those of the Windows build (mingw-w64's), which round a few of them otherwise.
  uint64_t digest, windowsDigest;
};

#ifdef _WIN32
constexpr bool kWindowsMaths = true;
#else
constexpr bool kWindowsMaths = false;
#endif

const DiscCase kDiscCases[] = {
    {"resting", 0, 1, 1, 1, 300, 0, 0, 1, 1, 0xa3d8465258ee0e79ull, 0xb38d351313b2b764ull},
    {"draft", 30, 1, 0, 0, 300, 0, 0, 1, 1, 0x563bcc38aefd28e4ull, 0xd94b55f108ec953dull},
    {"balanced_jittered", 12, 1, 1, 1, 300, 0, 0.35f, 1, 1, 0x7b90a30266fb67d7ull, 0x7b90a30266fb67d7ull},
    {"high_rotated", 50, 1, 20, 2, 300, 30, 0, 1, 1, 0x390a116dec6ec6e6ull, 0x390a116dec6ec6e6ull},
    {"ultra_full_jitter", 80, 0.5f, 5, 3, 300, -350, 1, 1, 1, 0xae17278043e5d571ull, 0xae17278043e5d571ull},
    {"custom9", 10, 1, 0, 4, 9, 0, 0, 1, 1, 0x9f4c38088a69bbfaull, 0x9f4c38088a69bbfaull},
    {"custom100_rotated_jittered", 25, 2, 100, 4, 100, 123.5f, 0.7f, 1, 1, 0x80614663aa798a72ull,
     0x80614663aa798a72ull},
    {"custom1000", 900, 1, 0, 4, 1000, 1e6f, 0.2f, 1, 1, 0x04850c4e3deffc09ull, 0x04850c4e3deffc09ull},
    {"custom2000_clamped", 40, 1, 0, 4, 2000, 45, 3, 0.5, 1, 0xe90ff86f7a64cd16ull, 0xe90ff86f7a64cd16ull},
    {"pixel_aspect", 60, 1.3f, 10, 2, 300, -90, 0.5f, 0.25, 2, 0x3b50e51d12947f83ull, 0x3b50e51d12947f83ull},
    {"negative_quality", 7.7f, 1, 1, -1, 50, 10, -1, 1, 0.9, 0x4e31b16df37ab67dull, 0x4e31b16df37ab67dull},
};

// Every render, test and reference frame made before the iris keeps its kernel: without blades (and with one
// or two, which the kernel reads as none, or with fully rounded ones) the record is the disc's to the byte,
// whatever the other iris settings say.
TEST(Iris, TheDiscRecordIsTheOneBuiltBeforeTheIris) {
  struct IrisVariant {
    const char* name;
    int32_t blades;
    float curvature, rotation;
  };
  const IrisVariant kVariants[] = {{"defaults", 0, 0, 0},
                                   {"no_blades_other_settings", 0, 0.7f, 33},
                                   {"two_blades", 2, 0.2f, 10},
                                   {"round_blades", 6, 1, 20}};
  for (const DiscCase& c : kDiscCases) {
    for (const IrisVariant& v : kVariants) {
      SCOPED_TRACE(testing::Message() << c.name << " " << v.name);
      BokehSettings s;
      s.radius = c.radius;
      s.aspect = c.aspect;
      s.chromaOffset = c.chroma;
      s.quality = c.quality;
      s.customSamples = c.custom;
      s.rotation = c.rotation;
      s.jitter = c.jitter;
      s.highlightGain = 2;
      s.lumaThreshold = 0.4f;
      s.blades = v.blades;
      s.bladeCurvature = v.curvature;
      s.irisRotation = v.rotation;
      SourceFrame f;
      f.scaleX = f.scaleY = c.scale;
      f.pixelAspect = c.pixelAspect;
      EXPECT_EQ(Digest(BuildMorixConstants(64, 48, s, f)), kWindowsMaths ? c.windowsDigest : c.digest);
    }
  }
}

// The distance of a tap beyond side s of a hexagon with corners on the unit circle, turned by `rotation`
// degrees counter-clockwise on screen (y points down): positive outside.
double BeyondSide(const Tap& t, double rotation, int side) {
  const double normal = Radians(rotation + 30 + 60 * side);
  return t.x * std::cos(normal) - t.y * std::sin(normal) - std::cos(Radians(30));
}

TEST(Iris, HexagonTapsLieInsideItAndFollowTheAreaTheyStandFor) {
  struct HexagonCase {
    int32_t samples;
    float rotation, jitter, irisRotation;
  };
  for (const HexagonCase& c :
       {HexagonCase{180, 0, 0, 0}, {720, 0, 0, 25}, {108, 17, 0.6f, -40}, {1000, -75, 1, 90}, {9, 0, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.samples << " taps, rotation " << c.rotation << ", jitter "
                                    << c.jitter << ", iris " << c.irisRotation);
    BokehSettings s;
    s.blades = 6;
    s.irisRotation = c.irisRotation;
    const std::vector<Tap> disc = GenerateTaps(c.samples, c.rotation, c.jitter);
    const std::vector<Tap> iris = GenerateTaps(c.samples, c.rotation, c.jitter, IrisOf(s));
    ASSERT_EQ(iris.size(), disc.size());

    double discSum = 0.0, irisSum = 0.0, outermost = -1.0;
    std::vector<double> perArea;
    for (size_t i = 0; i < iris.size(); ++i) {
      const Tap &t = iris[i], &d = disc[i];
      double beyond = -1.0;
      for (int side = 0; side < 6; ++side) beyond = std::max(beyond, BeyondSide(t, c.irisRotation, side));
      ASSERT_LE(beyond, 1e-6) << "tap " << i << " outside the hexagon";
      outermost = std::max(outermost, beyond);
      // Same direction as the disc's tap, drawn in toward the centre.
      const double dr = std::hypot(d.x, d.y), ir = std::hypot(t.x, t.y);
      ASSERT_NEAR(t.x * d.y - t.y * d.x, 0.0, 1e-6) << i;
      ASSERT_GT(t.x * d.x + t.y * d.y, 0.0) << i;
      ASSERT_LE(ir, dr + 1e-7) << i;
      ASSERT_EQ(t.unused, 0.0f);
      discSum += d.weight;
      irisSum += t.weight;
      perArea.push_back(t.weight / (d.weight * (ir / dr) * (ir / dr)));
    }
    EXPECT_NEAR(irisSum, discSum, 1e-6 * discSum) << "the weights sum as the disc's";
    // One factor for all taps: each weight is its disc weight times the share of area it stands for.
    const auto [low, high] = std::minmax_element(perArea.begin(), perArea.end());
    EXPECT_NEAR(*low, *high, 1e-5 * *high);
    // The outer ring touches the outline (where its taps fall on it unjittered, within float rounding).
    if (c.jitter == 0.0f) {
      EXPECT_NEAR(outermost, 0.0, 1e-6);
    }
  }
}

// A pentagon tells the two directions of turning apart: with 12 taps per ring (30 degrees apart), an iris
// turned by 30 degrees puts a corner at the outer ring's second tap, which lies up and right on screen.
TEST(Iris, PositiveIrisRotationTurnsCounterClockwiseOnScreen) {
  BokehSettings s;
  s.blades = 5;
  s.irisRotation = 30;
  const std::vector<Tap> taps = GenerateTaps(108, 0, 0, IrisOf(s));
  const Tap& up = taps[96 + 1];     // ring 9, 30 degrees
  const Tap& down = taps[96 + 11];  // ring 9, -30 degrees
  EXPECT_LT(up.y, 0.0f);
  EXPECT_NEAR(std::hypot(up.x, up.y), 1.0, 1e-6);
  EXPECT_LT(std::hypot(down.x, down.y), 0.9);
  // At rotation 0 the corner points along +x.
  s.irisRotation = 0;
  const Tap along = GenerateTaps(108, 0, 0, IrisOf(s))[96];
  EXPECT_NEAR(along.x, 1.0, 1e-6);
  EXPECT_NEAR(along.y, 0.0, 1e-6);
}

SourceFrame FrameOf(int32_t width, int32_t height) {
  SourceFrame frame;
  frame.frameWidth = width;
  frame.frameHeight = height;
  return frame;
}

// The green channel of an image at a point between pixels, bilinearly.
double GreenAt(const HostImage& image, double x, double y) {
  const int32_t x0 = static_cast<int32_t>(std::floor(x)), y0 = static_cast<int32_t>(std::floor(y));
  const double tx = x - x0, ty = y - y0;
  auto g = [&](int32_t i, int32_t j) { return static_cast<double>(image.Get(i, j).g); };
  return (g(x0, y0) * (1 - tx) + g(x0 + 1, y0) * tx) * (1 - ty) +
         (g(x0, y0 + 1) * (1 - tx) + g(x0 + 1, y0 + 1) * tx) * ty;
}

// How far from (cx, cy) the light reaches in the direction `degrees` (counter-clockwise on screen): the
// last point along the ray that is at least half as bright as the brightest point on it.
double ExtentAlong(const HostImage& image, double cx, double cy, double degrees) {
  const double dx = std::cos(Radians(degrees)), dy = -std::sin(Radians(degrees));
  double brightest = 0.0;
  for (double r = 0.0; r < 45.0; r += 0.05)
    brightest = std::max(brightest, GreenAt(image, cx + r * dx, cy + r * dy));
  double extent = 0.0;
  for (double r = 0.0; r < 45.0; r += 0.05) {
    if (GreenAt(image, cx + r * dx, cy + r * dy) >= 0.5 * brightest) extent = r;
  }
  return extent;
}

// One bright pixel, rendered at radius 30 with 720 taps and no chroma spread: its light spreads to the
// iris's shape. With straight sides a corner reaches 1 / cos 30° as far as the middle of a side; rounder
// sides bulge toward the disc, and every corner reaches as far as the disc does.
TEST(Iris, APointOfLightSpreadsToTheIrisShape) {
  struct SpreadCase {
    const char* name;
    int32_t blades;
    float curvature, irisRotation;
    double sideReach;  // the middle of a side's distance, as a fraction of a corner's
  };
  const double cos30 = std::cos(Radians(30));
  const SpreadCase kCases[] = {{"hexagon", 6, 0, 0, cos30},
                               {"hexagon_turned", 6, 0, 20, cos30},
                               {"hexagon_turned_back", 6, 0, -35, cos30},
                               {"half_round", 6, 0.5f, 0, 0.5 * cos30 + 0.5},
                               {"round_is_the_disc", 6, 1, 0, 1}};
  constexpr int32_t kSide = 101, kCentre = 50;
  auto render = [&](const BokehSettings& s) {
    HostImage source(kSide, kSide, PixelDepth::Float32);
    source.Fill({0, 0, 0, 1});
    source.Set(kCentre, kCentre, {1, 1, 1, 1});
    HostImage out(kSide, kSide, PixelDepth::Float32);
    EXPECT_TRUE(RenderBokeh(source.view, out.view, s, FrameOf(kSide, kSide)).complete);
    return out;
  };
  BokehSettings disc;
  disc.radius = 30;
  disc.quality = 3;
  disc.chromaOffset = 0;
  disc.processing = ProcessingMode::Cpu;
  const HostImage discOut = render(disc);
  for (const SpreadCase& c : kCases) {
    SCOPED_TRACE(c.name);
    BokehSettings s = disc;
    s.blades = c.blades;
    s.bladeCurvature = c.curvature;
    s.irisRotation = c.irisRotation;
    const HostImage out = render(s);
    for (int k = 0; k < 6; ++k) {
      const double cornerAngle = c.irisRotation + 60 * k, sideAngle = cornerAngle + 30;
      const double corner = ExtentAlong(out, kCentre, kCentre, cornerAngle);
      const double side = ExtentAlong(out, kCentre, kCentre, sideAngle);
      SCOPED_TRACE(testing::Message() << "corner " << cornerAngle << " deg: " << corner << ", side " << side);
      EXPECT_NEAR(side, corner * c.sideReach, 1.0);
      EXPECT_NEAR(corner, ExtentAlong(discOut, kCentre, kCentre, cornerAngle), 1.0);
      EXPECT_GT(corner, 28.0);
    }
  }
}

// The iris moves light about within the kernel, never adds or loses it: a flat frame stays flat.
TEST(Iris, AFlatFrameStaysFlat) {
  const RgbaF colour{0.3f, 0.5f, 0.7f, 1.0f};
  HostImage source(40, 30, PixelDepth::Float32);
  source.Fill(colour);
  for (int32_t blades : {3, 5, 8, 16}) {
    SCOPED_TRACE(blades);
    BokehSettings s;
    s.radius = 9;
    s.quality = 2;
    s.jitter = 0.5f;
    s.rotation = 12;
    s.blades = blades;
    s.bladeCurvature = 0.25f;
    s.irisRotation = 70;
    s.processing = ProcessingMode::Cpu;
    HostImage out(40, 30, PixelDepth::Float32);
    ASSERT_TRUE(RenderBokeh(source.view, out.view, s, FrameOf(40, 30)).complete);
    for (int32_t j = 0; j < 30; ++j) {
      for (int32_t i = 0; i < 40; ++i) {
        const RgbaF p = out.Get(i, j);
        ASSERT_NEAR(p.r, colour.r, 2e-6f) << i << "," << j;
        ASSERT_NEAR(p.g, colour.g, 2e-6f) << i << "," << j;
        ASSERT_NEAR(p.b, colour.b, 2e-6f) << i << "," << j;
        ASSERT_NEAR(p.a, colour.a, 2e-6f) << i << "," << j;
      }
    }
  }
}

TEST(Iris, RenderRefusesBladeCountsAndCurvaturesOutOfRange) {
  struct RangeCase {
    int32_t blades;
    float curvature;
    const char* error;  // null: renders
  };
  const RangeCase kCases[] = {{1, 0, "Iris blade count out of range"},
                              {2, 0, "Iris blade count out of range"},
                              {17, 0, "Iris blade count out of range"},
                              {-1, 0, "Iris blade count out of range"},
                              {6, -0.01f, "Iris curvature out of range"},
                              {6, 1.01f, "Iris curvature out of range"},
                              {0, 2.0f, "Iris curvature out of range"},
                              {3, 0, nullptr},
                              {16, 1, nullptr},
                              {0, 0, nullptr}};
  HostImage source(6, 5, PixelDepth::Float32);
  source.Fill({0.2f, 0.4f, 0.6f, 1});
  for (const RangeCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.blades << " blades, curvature " << c.curvature);
    BokehSettings s;
    s.radius = 2;
    s.quality = 0;
    s.blades = c.blades;
    s.bladeCurvature = c.curvature;
    s.processing = ProcessingMode::Cpu;
    HostImage out(6, 5, PixelDepth::Float32);
    out.FillBytes(0x3f);
    const std::vector<std::byte> before = out.bytes;
    if (c.error == nullptr) {
      EXPECT_TRUE(RenderBokeh(source.view, out.view, s, FrameOf(6, 5)).complete);
      continue;
    }
    try {
      (void)RenderBokeh(source.view, out.view, s, FrameOf(6, 5));
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
    EXPECT_EQ(out.bytes, before) << "the destination is untouched";
  }
}

}  // namespace
}  // namespace morix
