// The layered depth of field (engine/depth_of_field/model.h): its ladder and split, its fast form against its
// scalar reference on a table of small scenes, on every instruction set and on one and six threads, and the
// model's promises: one radius is the uniform render, a flat frame stays flat under any map, a source on a
// level renders as that level's uniform render, a sharp subject keeps its edge, a blurred foreground spreads
// and lets the background show through, transparent areas stay transparent, and a focus pull changes the
// picture smoothly from frame to frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/depth_of_field/field.h"
#include "engine/depth_of_field/kernel.h"
#include "engine/depth_of_field/ladder.h"
#include "engine/depth_of_field/sequence.h"
#include "engine/fast/instruction_set.h"
#include "engine/kernel/blur_weights.h"
#include "engine/pipeline/cpu_pass_sequence.h"
#include "engine/runtime/parallel_rows_testing.h"
#include "tests/engine/each_instruction_set.h"
#include "tests/engine/fast_tolerance.h"
#include "tests/engine/test_images.h"
#include "tests/engine/test_kernels.h"

namespace morix {
namespace {

using test::ExpectNearImages;
using test::LargestUnpremultiplied;

struct PathGuard {
  ~PathGuard() {
    ResetInstructionSet();
    detail::PinHardwareThreads(0);
  }
};

using RadiusAt = std::function<float(int32_t, int32_t)>;

// The field of signed radii `r` (layer pixels) for a render of full radius `full`, as the render builds it.
DefocusField SignedField(int32_t width, int32_t height, float full, const RadiusAt& r) {
  DefocusField field;
  field.width = width;
  field.height = height;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const float v = std::clamp(r(x, y), -full, full);
      field.scale.push_back(std::fabs(v) / full);
      field.depth.push_back(v);
    }
  }
  return field;
}

WorkImage Copy(const WorkImage& image) {
  WorkImage copy(image.width, image.height);
  copy.pixels = image.pixels;
  return copy;
}

WorkImage Render(const WorkImage& image, const DefocusField& field, const BokehSettings& settings,
                 DefocusForm form = DefocusForm::Fast, float density = 1.0f) {
  const MorixConstants k = test::KernelFor(settings, image.width, image.height);
  WorkImage out;
  EXPECT_TRUE(RunCpuDefocus(Copy(image), field, out, k, settings, SourceFrame{},
                            {.form = form, .ladderDensity = density}));
  return out;
}

// --- The ladder ---------------------------------------------------------------------------------------

TEST(DepthOfFieldLadder, LevelsAreTheExtremesAndTheRungsBetween) {
  struct Case {
    const char* name;
    float nearest, farthest, density;
    std::vector<float> want;
  };
  const Case cases[] = {
      {"one_radius", 4.5f, 4.5f, 1.0f, {4.5f}},
      {"behind_only", 0.5f, 3.0f, 1.0f, {0.5f, 1.0f, 2.0f, 3.0f}},
      {"across_the_focus", -2.5f, 1.5f, 1.0f, {-2.5f, -2.0f, -1.0f, 0.0f, 1.0f, 1.5f}},
      {"denser", 0.0f, 1.0f, 4.0f, {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}},
      {"geometric_past_8", 7.5f, 10.5f, 1.0f, {7.5f, 8.0f, 8.96f, 10.0352f, 10.5f}},
  };
  for (const Case& c : cases) {
    const std::vector<float> got = LevelLadder(c.nearest, c.farthest, c.density);
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.want[i], 1e-4f) << c.name << " " << i;
  }
  // Wide ranges: strictly ascending, rungs no more than 1.12 apart past 8 px.
  const std::vector<float> wide = LevelLadder(-300.0f, 600.0f);
  for (size_t i = 1; i < wide.size(); ++i) {
    ASSERT_LT(wide[i - 1], wide[i]);
    const float low = std::min(std::fabs(wide[i - 1]), std::fabs(wide[i]));
    const float high = std::max(std::fabs(wide[i - 1]), std::fabs(wide[i]));
    if (low >= 8.0f && wide[i - 1] * wide[i] > 0.0f) {
      EXPECT_LE(high / low, 1.1201f) << i;
    }
  }
}

// A source's shares reproduce its radius and sum to 1; one on a level goes to it whole.
TEST(DepthOfFieldLadder, SplitIsLinearBetweenTheBracketingLevels) {
  const std::vector<float> levels = LevelLadder(-3.0f, 12.0f);
  for (float r = -3.0f; r <= 12.0f; r += 0.137f) {
    const LevelSplit s = SplitBetweenLevels(levels, r);
    const float low = levels[static_cast<size_t>(s.lower)];
    const float high = levels[static_cast<size_t>(s.lower + 1)];
    EXPECT_NEAR(low * (1.0f - s.upper) + high * s.upper, r, 1e-5f) << r;
    EXPECT_GE(s.upper, 0.0f);
    EXPECT_LE(s.upper, 1.0f);
  }
  for (size_t i = 0; i < levels.size(); ++i) {
    const LevelSplit s = SplitBetweenLevels(levels, levels[i]);
    EXPECT_EQ(ShareOfLevel(s, static_cast<int32_t>(i)), 1.0f) << levels[i];
  }
  const std::vector<float> one{2.0f};
  EXPECT_EQ(ShareOfLevel(SplitBetweenLevels(one, 2.0f), 0), 1.0f);
}

// The fast form asks level by level, leaving the search out where a radius cannot reach the level: the same
// share, to the bit, on the levels, between them, outside the ladder, for NaN and on a ladder of one level.
TEST(DepthOfFieldLadder, TheShareOfOneLevelIsTheSplitsShare) {
  const std::vector<float> ladders[] = {LevelLadder(-3.0f, 12.0f), LevelLadder(0.5f, 0.5f),
                                        LevelLadder(0.0f, 2.0f)};
  for (const std::vector<float>& levels : ladders) {
    std::vector<float> radii{NAN, -INFINITY, INFINITY, -1e9f, 1e9f};
    for (const float l : levels) {
      radii.insert(radii.end(),
                   {l, std::nextafter(l, -INFINITY), std::nextafter(l, INFINITY), l - 0.3f, l + 0.3f});
    }
    for (const float r : radii) {
      const LevelSplit s = SplitBetweenLevels(levels, r);
      for (size_t level = 0; level < levels.size(); ++level) {
        const auto l = static_cast<int32_t>(level);
        const float want = ShareOfLevel(s, l);
        const float got = ShareOfLevelAt(levels, l, r);
        EXPECT_EQ(std::memcmp(&got, &want, sizeof want), 0)
            << levels.size() << " levels, r " << r << ", level " << l;
      }
    }
  }
}

// An extreme passing a rung: just before, the extreme level stands where the rung will be; the shares of
// every source change by no more than the extreme moved allows.
TEST(DepthOfFieldLadder, AnExtremePassingARungMovesNoShareAbruptly) {
  const float rung = 5.0f;
  const std::vector<float> before = LevelLadder(0.0f, rung - 1e-4f);
  const std::vector<float> after = LevelLadder(0.0f, rung + 1e-4f);
  for (float r = 0.0f; r < rung - 1e-4f; r += 0.05f) {
    // The radius each source's light is rendered at, weighted by its shares, and its share of the levels
    // below 4 px, move by no more than the extreme did.
    auto weights = [&](const std::vector<float>& levels) {
      const LevelSplit s = SplitBetweenLevels(levels, r);
      return std::pair{levels[static_cast<size_t>(s.lower)], s.upper};
    };
    const auto [lowBefore, upperBefore] = weights(before);
    const auto [lowAfter, upperAfter] = weights(after);
    EXPECT_EQ(lowBefore, lowAfter) << r;
    EXPECT_NEAR(upperBefore, upperAfter, 1e-3f) << r;
  }
}

// --- Fast against reference ---------------------------------------------------------------------------

struct SceneCase {
  const char* name;
  int32_t width, height;
  BokehSettings settings;
  RadiusAt radius;   // signed, layer pixels
  float light;       // HDR pixels of this value, before and behind the focus
  bool transparent;  // transparent columns
};

const SceneCase kScenes[] = {
    {"depth_step",
     23,
     17,
     {.radius = 5.0f, .chromaOffset = 10.0f, .highlightGain = 0.5f, .quality = 0},
     [](int32_t x, int32_t) { return x < 11 ? 0.0f : 5.0f; },
     0.0f,
     true},
    {"ramp_across_the_focus",
     40,
     9,
     {.radius = 6.0f, .aspect = 0.8f, .chromaOffset = 20.0f, .quality = 0, .rotation = 15.0f},
     [](int32_t x, int32_t) { return -6.0f + 12.0f * static_cast<float>(x) / 39.0f; },
     0.0f,
     false},
    {"highlights_before_and_behind",
     30,
     20,
     {.radius = 4.0f, .chromaOffset = 15.0f, .highlightGain = 1.0f, .quality = 0, .jitter = 0.5f},
     [](int32_t x, int32_t y) { return 8.0f * (static_cast<float>(x + y) / 48.0f - 0.5f); },
     5000.0f,
     true},
    {"threshold",
     26,
     14,
     {.radius = 4.5f, .chromaOffset = 5.0f, .highlightGain = 0.5f, .lumaThreshold = 0.5f, .quality = 0},
     [](int32_t x, int32_t) { return x % 9 < 4 ? -1.0f : 4.0f; },
     800.0f,
     true},
    {"foreground_over_sharp",
     28,
     12,
     {.radius = 5.0f, .chromaOffset = 0.0f, .quality = 1},
     [](int32_t x, int32_t) { return x >= 8 && x < 14 ? -5.0f : 0.0f; },
     300.0f,
     false},
    {"iris_and_chroma",
     24,
     24,
     {.radius = 7.0f,
      .chromaOffset = 40.0f,
      .highlightGain = 0.5f,
      .quality = 0,
      .blades = 5,
      .bladeCurvature = 0.3f,
      .irisRotation = 20.0f},
     [](int32_t x, int32_t y) { return static_cast<float>((x + 2 * y) % 15) - 7.0f; },
     2000.0f,
     false},
    // Radii past a tile of the fast gather (64 pixels), with the colours' offsets pixels apart.
    {"beyond_a_tile",
     90,
     26,
     {.radius = 70.0f, .chromaOffset = 30.0f, .highlightGain = 0.25f, .quality = 0},
     [](int32_t x, int32_t) { return x < 30   ? -70.0f
                                     : x < 60 ? 0.0f
                                              : 35.0f; },
     1000.0f,
     true},
    // Small patches of four radii in the corners of a frame in focus, tiles apart: their levels' rectangles
    // are small, so they render side by side, each in its own part of one arena.
    {"levels_far_apart",
     200,
     130,
     {.radius = 4.0f, .chromaOffset = 10.0f, .highlightGain = 0.5f, .quality = 0},
     [](int32_t x, int32_t y) {
       const bool left = x >= 6 && x < 20;
       const bool right = x >= 170 && x < 184;
       const bool top = y >= 5 && y < 17;
       const bool bottom = y >= 100 && y < 112;
       if (top) return left ? -3.0f : right ? 2.0f : 0.0f;
       if (bottom) return left ? 4.0f : right ? -1.5f : 0.0f;
       return 0.0f;
     },
     600.0f,
     true},
    // One near radius at both ends of a tall frame: its level renders in bands, over the rows and columns
    // each end reaches, and not at all in between.
    {"one_level_at_two_ends",
     160,
     400,
     {.radius = 3.0f, .chromaOffset = 10.0f, .highlightGain = 0.5f, .quality = 0},
     [](int32_t x, int32_t y) {
       const bool first = x >= 10 && x < 22 && y >= 10 && y < 60;
       const bool second = x >= 135 && x < 150 && y >= 330 && y < 384;
       return first || second ? -3.0f : 0.0f;
     },
     600.0f,
     true},
    // A near diagonal stripe across a tall frame: bands cut through it, each over the columns its rows reach.
    {"diagonal_stripe",
     256,
     1024,
     {.radius = 2.0f, .chromaOffset = 10.0f, .highlightGain = 0.5f, .quality = 0},
     [](int32_t x, int32_t y) { return std::abs(4 * x - y) < 24 ? -2.0f : 0.0f; },
     600.0f,
     false},
};

WorkImage MakeSceneImage(const SceneCase& c) {
  WorkImage image = test::MakeNoise(c.width, c.height, 11, 2.0f);
  for (int32_t y = 0; y < c.height; ++y) {
    for (int32_t x = 0; x < c.width; ++x) {
      if (c.transparent && x % 7 == 5) image.At(x, y) = RgbaF{};
      if (c.light > 0.0f && (x * 3 + y * 5) % 13 == 0)
        image.At(x, y) = {c.light, c.light * 0.5f, c.light * 0.25f, 1.0f};
    }
  }
  return image;
}

TEST(DepthOfField, FastFormEqualsTheReference) {
  const PathGuard guard;
  for (const SceneCase& c : kScenes) {
    SCOPED_TRACE(c.name);
    const WorkImage image = MakeSceneImage(c);
    const DefocusField field = SignedField(c.width, c.height, c.settings.radius, c.radius);
    const WorkImage want = Render(image, field, c.settings, DefocusForm::Reference);
    test::ForEachInstructionSet([&](InstructionSet) {
      const WorkImage got = Render(image, field, c.settings);
      ExpectNearImages(got.pixels, want.pixels, c.width, LargestUnpremultiplied(image.pixels), c.name);
    });
  }
}

TEST(DepthOfField, SameBitsOnOneAndSixThreads) {
  const PathGuard guard;
  // Wide and tall enough that the gather's tiles and the levels' rows go to several workers.
  const int32_t width = 260;
  const int32_t height = 90;
  const BokehSettings settings{.radius = 9.0f, .chromaOffset = 20.0f, .highlightGain = 1.0f, .quality = 0};
  WorkImage image = test::MakeNoise(width, height, 5, 3.0f);
  const DefocusField field = SignedField(width, height, settings.radius, [&](int32_t x, int32_t y) {
    return -9.0f + 18.0f * static_cast<float>(x) / static_cast<float>(width - 1) +
           (y % 17 == 0 ? 3.0f : 0.0f);
  });
  detail::PinHardwareThreads(1);
  const WorkImage one = Render(image, field, settings);
  detail::PinHardwareThreads(6);
  const WorkImage six = Render(image, field, settings);
  ASSERT_EQ(one.pixels.size(), six.pixels.size());
  EXPECT_EQ(std::memcmp(one.pixels.data(), six.pixels.data(), one.pixels.size() * sizeof(RgbaF)), 0);
}

// --- The model's promises -----------------------------------------------------------------------------

// One radius everywhere is one level: the uniform render at that radius, to the bit on the fast form.
TEST(DepthOfField, OneRadiusIsTheUniformRender) {
  const int32_t width = 70;
  const int32_t height = 40;
  const WorkImage image = test::MakeNoise(width, height, 9, 4.0f);
  for (const float side : {1.0f, -1.0f}) {
    for (const BokehSettings& settings :
         {BokehSettings{.radius = 6.0f, .chromaOffset = 10.0f, .highlightGain = 1.0f, .quality = 0},
          BokehSettings{.radius = 3.0f, .highlightGain = 0.5f, .lumaThreshold = 0.4f, .quality = 1}}) {
      const DefocusField field = SignedField(width, height, settings.radius,
                                             [&](int32_t, int32_t) { return side * settings.radius; });
      const MorixConstants k = test::KernelFor(settings, width, height);
      WorkImage uniform;
      ASSERT_TRUE(RunCpuBokeh(Copy(image), uniform, k, SourceFrame{}));
      const WorkImage layered = Render(image, field, settings);
      ASSERT_EQ(uniform.pixels.size(), layered.pixels.size());
      EXPECT_EQ(
          std::memcmp(uniform.pixels.data(), layered.pixels.data(), uniform.pixels.size() * sizeof(RgbaF)),
          0);
    }
  }
}

// A flat frame stays flat under any map: the shares of a source add up, and every level has its colour.
TEST(DepthOfField, FlatFrameStaysFlatUnderAnyMap) {
  const int32_t width = 40;
  const int32_t height = 24;
  const BokehSettings settings{.radius = 12.0f, .chromaOffset = 10.0f, .highlightGain = 1.0f, .quality = 0};
  struct MapCase {
    const char* name;
    RadiusAt radius;
  };
  const MapCase maps[] = {
      {"between_two_rungs", [](int32_t, int32_t) { return 2.5f; }},
      {"between_rungs_with_a_far_patch",
       [](int32_t x, int32_t y) { return x > 30 && y > 15 ? 11.0f : 2.5f; }},
      {"ramp_across_the_focus",
       [](int32_t x, int32_t) { return -12.0f + 24.0f * static_cast<float>(x) / 39.0f; }},
      {"steps", [](int32_t x, int32_t y) { return static_cast<float>((x / 5 + y / 6) % 5) * 3.0f - 6.0f; }},
  };
  for (const RgbaF flat : {RgbaF{0.3f, 0.5f, 0.2f, 1.0f}, RgbaF{0.15f, 0.05f, 0.4f, 0.5f}}) {
    const WorkImage image = test::MakeFlat(width, height, flat);
    for (const MapCase& m : maps) {
      const DefocusField field = SignedField(width, height, settings.radius, m.radius);
      for (const DefocusForm form : {DefocusForm::Fast, DefocusForm::Reference}) {
        const WorkImage out = Render(image, field, settings, form);
        std::vector<RgbaF> want(out.pixels.size(), flat);
        ExpectNearImages(out.pixels, want, width, 1.0, m.name);
      }
    }
  }
}

// A region whose sources all lie on one level, away from the others' reach, is that level's uniform render.
TEST(DepthOfField, SourceOnALevelRendersAsThatLevelsUniformRender) {
  const int32_t width = 80;
  const int32_t height = 16;
  const BokehSettings settings{.radius = 12.0f, .chromaOffset = 5.0f, .highlightGain = 1.0f, .quality = 0};
  WorkImage image = test::MakeNoise(width, height, 21, 3.0f);
  const DefocusField field =
      SignedField(width, height, settings.radius, [](int32_t x, int32_t) { return x < 45 ? 3.0f : -12.0f; });
  const WorkImage layered = Render(image, field, settings);
  BokehSettings atThree = settings;
  atThree.radius = 3.0f;
  WorkImage uniform;
  ASSERT_TRUE(RunCpuBokeh(Copy(image), uniform, test::KernelFor(atThree, width, height), SourceFrame{}));
  // The far region's light reaches about 12 x 1.05 + 2 + 1 + 2 pixels into the near one.
  const int32_t clear = 45 - 20;
  const double scale = LargestUnpremultiplied(image.pixels);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < clear; ++x) {
      const RgbaF& g = layered.At(x, y);
      const RgbaF& w = uniform.At(x, y);
      ASSERT_NEAR(g.r, w.r, test::FastTolerance(w.r, scale)) << x << "," << y;
      ASSERT_NEAR(g.g, w.g, test::FastTolerance(w.g, scale)) << x << "," << y;
      ASSERT_NEAR(g.b, w.b, test::FastTolerance(w.b, scale)) << x << "," << y;
      ASSERT_NEAR(g.a, w.a, test::FastTolerance(w.a, 1.0)) << x << "," << y;
    }
  }
}

// An opaque sharp subject in front of a blurred background full of bright light keeps every pixel, up to its
// edge, and the light reaches the pixels around it. (Through a translucent one, the light behind would show
// in proportion to its transparency.)
TEST(DepthOfField, SharpSubjectKeepsItsEdge) {
  const int32_t width = 30;
  const int32_t height = 22;
  auto inSubject = [](int32_t x, int32_t y) { return x >= 10 && x < 19 && y >= 7 && y < 15; };
  WorkImage image = test::MakeNoise(width, height, 4, 1.0f);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      if (!inSubject(x, y) && (x + y) % 3 == 0) image.At(x, y) = {2e4f, 1e4f, 5e3f, 1.0f};
      if (inSubject(x, y)) image.At(x, y) = Scaled(image.At(x, y), 1.0f / image.At(x, y).a);
    }
  }
  const BokehSettings settings{.radius = 6.0f, .chromaOffset = 20.0f, .highlightGain = 1.0f, .quality = 1};
  const DefocusField field = SignedField(width, height, settings.radius,
                                         [&](int32_t x, int32_t y) { return inSubject(x, y) ? 0.0f : 6.0f; });
  for (const DefocusForm form : {DefocusForm::Fast, DefocusForm::Reference}) {
    const WorkImage out = Render(image, field, settings, form);
    for (int32_t y = 7; y < 15; ++y) {
      for (int32_t x = 10; x < 19; ++x) {
        const RgbaF& g = out.At(x, y);
        const RgbaF& w = image.At(x, y);
        const float gs[4] = {g.r, g.g, g.b, g.a};
        const float ws[4] = {w.r, w.g, w.b, w.a};
        for (int ch = 0; ch < 4; ++ch)
          ASSERT_NEAR(gs[ch], ws[ch], 1e-5 * std::max(1.0f, std::abs(ws[ch]))) << x << "," << y << " " << ch;
      }
    }
    EXPECT_GT(out.At(9, 10).r, 100.0f * image.At(9, 10).r + 10.0f);
  }
}

// A thin blurred foreground (near, full radius) over a sharp wall: its light reaches its radius past its
// edge and no farther, and the wall shows through its core, as through a real lens's blurred foreground.
TEST(DepthOfField, BlurredForegroundSpreadsAndTheWallShowsThrough) {
  const int32_t width = 48;
  const int32_t height = 9;
  const int32_t left = 20;
  const int32_t right = 24;  // foreground columns [20, 24)
  const RgbaF wall{0.1f, 0.6f, 0.1f, 1.0f};
  const RgbaF stem{0.9f, 0.1f, 0.1f, 1.0f};
  WorkImage image = test::MakeFlat(width, height, wall);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = left; x < right; ++x) image.At(x, y) = stem;
  const float radius = 8.0f;
  const BokehSettings settings{.radius = radius, .chromaOffset = 0.0f, .quality = 1};
  const DefocusField field = SignedField(
      width, height, radius, [&](int32_t x, int32_t) { return x >= left && x < right ? -radius : 0.0f; });
  for (const DefocusForm form : {DefocusForm::Fast, DefocusForm::Reference}) {
    const WorkImage out = Render(image, field, settings, form);
    const int32_t row = height / 2;
    // Past its edge the foreground's red is there, fading outward.
    EXPECT_GT(out.At(right + 2, row).r, wall.r + 0.05f);
    EXPECT_GT(out.At(right + 1, row).r, out.At(right + 5, row).r);
    // Beyond the radius, the bilinear footprint and the smoothing blur's reach, the wall is untouched.
    const auto beyond = static_cast<int32_t>(radius) + 2 + 2;
    for (int32_t x = right + beyond; x < width; ++x) EXPECT_NEAR(out.At(x, row).r, wall.r, 1e-6f) << x;
    for (int32_t x = 0; x < left - beyond; ++x) EXPECT_NEAR(out.At(x, row).g, wall.g, 1e-6f) << x;
    // Its core is translucent: less than half the foreground, the wall's green showing through.
    const RgbaF core = out.At((left + right) / 2, row);
    EXPECT_LT(core.r, 0.5f);
    EXPECT_GT(core.g, 0.35f);
    EXPECT_NEAR(core.a, 1.0f, 1e-5f);
  }
}

// Transparent areas out of every opaque source's reach stay transparent under a map that changes across
// them, and opaque areas stay opaque: the fill finds nothing to add where nothing was.
TEST(DepthOfField, TransparentAreasStayTransparent) {
  const int32_t width = 70;
  const int32_t height = 12;
  WorkImage image = test::MakeNoise(width, height, 8, 1.0f);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      if (x >= 30)
        image.At(x, y) = RgbaF{};
      else
        image.At(x, y).a = 1.0f;
    }
  }
  const BokehSettings settings{.radius = 8.0f, .quality = 0};
  const DefocusField field = SignedField(width, height, settings.radius, [](int32_t x, int32_t) {
    return -8.0f + 16.0f * static_cast<float>(x) / 69.0f;
  });
  const WorkImage out = Render(image, field, settings);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 45; x < width; ++x) EXPECT_EQ(out.At(x, y).a, 0.0f) << x << "," << y;
    for (int32_t x = 0; x < 18; ++x) EXPECT_NEAR(out.At(x, y).a, 1.0f, 1e-5f) << x << "," << y;
  }
}

// A focus pull: the focus distance moves across the scene's depths over 24 frames; the picture's mean change
// from frame to frame has no spike (no frame's change above twice the mean of its neighbours').
TEST(DepthOfField, FocusPullChangesSmoothly) {
  const int32_t width = 48;
  const int32_t height = 32;
  WorkImage image = test::MakeNoise(width, height, 13, 1.0f);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      if ((x * 7 + y * 3) % 19 == 0) image.At(x, y) = {40.0f, 30.0f, 20.0f, 1.0f};
    }
  }
  auto depth = [](int32_t x, int32_t y) { return 1.0f + 9.0f * static_cast<float>((x + y) % 48) / 47.0f; };
  const BokehSettings settings{.radius = 10.0f, .chromaOffset = 5.0f, .highlightGain = 0.5f, .quality = 0};
  const int frames = 24;
  std::vector<WorkImage> rendered;
  for (int f = 0; f < frames; ++f) {
    const float focus = 1.5f + 7.5f * static_cast<float>(f) / static_cast<float>(frames - 1);
    const DefocusField field = SignedField(width, height, settings.radius, [&](int32_t x, int32_t y) {
      return settings.radius * std::clamp(1.0f - focus / depth(x, y), -1.0f, 1.0f);
    });
    rendered.push_back(Render(image, field, settings));
  }
  auto tone = [](float v) { return v / (1.0f + v); };
  std::vector<double> change;
  for (int f = 1; f < frames; ++f) {
    double sum = 0.0;
    for (size_t i = 0; i < rendered[0].pixels.size(); ++i) {
      const RgbaF& a = rendered[static_cast<size_t>(f - 1)].pixels[i];
      const RgbaF& b = rendered[static_cast<size_t>(f)].pixels[i];
      sum +=
          std::abs(tone(a.r) - tone(b.r)) + std::abs(tone(a.g) - tone(b.g)) + std::abs(tone(a.b) - tone(b.b));
    }
    change.push_back(sum / static_cast<double>(rendered[0].pixels.size()));
  }
  for (size_t i = 1; i + 1 < change.size(); ++i) {
    EXPECT_GT(change[i], 0.0) << i;
    EXPECT_LE(change[i], change[i - 1] + change[i + 1]) << "frame " << i + 1;
  }
}

}  // namespace
}  // namespace morix
