// Depth of field on a real Vulkan device (lavapipe here) against the CPU, through RenderBokeh with a map:
// the layered model's levels, composite and fill in the compute program against its scalar reference and
// against the CPU's fast form.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/api/defocus_map.h"
#include "engine/api/gpu_backend.h"
#include "engine/api/render_bokeh.h"
#include "engine/depth_of_field/field.h"
#include "engine/depth_of_field/testing.h"
#include "gpu/layer_plan.h"
#include "tests/engine/fast_tolerance.h"
#include "tests/gpu_vulkan/vulkan_test_support.h"

namespace morix {
namespace {

using test::Describe;
using test::Worst;
using test::WorstOf;
using testing::HostImage;

// The uniform GPU path's bound against the model's reference, its definition: 1e-5 of a value, at least
// 1e-5 of kFloor. The CPU's fast form is printed beside it, measured with that bound plus the fast form's
// own against the reference (tests/engine/fast_tolerance.h: 1e-5 relative and 1e-5 of the frame's largest
// straight value); the fast form answers to the reference in the engine's tests, not here.
constexpr float kRelative = 1e-5f;
constexpr float kFloor = 1e-3f;
constexpr float kFastRelative = 1e-5f;
constexpr float kFastOfLargest = 1e-5f;

// A map of the frame's size from a function of the pixel.
struct Map {
  std::vector<float> radius;
  DefocusMap view;
  Map(int32_t width, int32_t height, const std::function<float(int32_t, int32_t)>& at)
      : radius(static_cast<size_t>(width) * height) {
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) radius[static_cast<size_t>(y) * width + x] = at(x, y);
    }
    view = {radius.data(), width, height, width, 0, 0};
  }
};

class VulkanDepthOfField : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::TestDeviceName().empty()) {
      GTEST_SKIP() << "no Vulkan device (install mesa-vulkan-drivers for the software one)";
    }
    backend = testing::MakeTestBackend();
    releaseGpuContext();
  }
  void TearDown() override {
    InstallGpuBackend(nullptr);
    releaseGpuContext();
  }

  static SourceFrame FrameOf(const HostImage& source) {
    SourceFrame frame;
    frame.frameWidth = source.view.width;
    frame.frameHeight = source.view.height;
    return frame;
  }

  // The render of `source` with `map` on the installed backend (or the CPU), and which backend rendered it.
  static HostImage Render(const HostImage& source, const BokehSettings& settings, const DefocusMap& map,
                          RenderBackend* used = nullptr) {
    HostImage in = source;
    HostImage out(source.view.width, source.view.height, source.view.depth);
    const RenderResult rendered = RenderBokeh(in.view, out.view, settings, FrameOf(source), map);
    EXPECT_TRUE(rendered.complete);
    if (used != nullptr) *used = rendered.backend;
    return out;
  }

  static HostImage RenderReference(const HostImage& source, const BokehSettings& settings,
                                   const DefocusMap& map) {
    HostImage in = source;
    HostImage out(source.view.width, source.view.height, source.view.depth);
    DefocusPasses passes;
    passes.form = DefocusForm::Reference;
    EXPECT_TRUE(detail::RenderBokehWithPasses(in.view, out.view, settings, FrameOf(source), map, passes));
    return out;
  }

  // Renders `source` with `map` on the GPU, and on the CPU by the model's reference and by its fast form,
  // checks the GPU frame against the reference and prints both.
  void ExpectGpuMatchesCpu(const char* name, const HostImage& source, BokehSettings s,
                           const DefocusMap& map) {
    InstallGpuBackend(nullptr);
    s.processing = ProcessingMode::Cpu;
    const HostImage fast = Render(source, s, map);
    const HostImage reference = RenderReference(source, s, map);
    InstallGpuBackend(backend.get());
    s.processing = ProcessingMode::Auto;
    RenderBackend used = RenderBackend::None;
    const HostImage gpu = Render(source, s, map, &used);
    ASSERT_EQ(used, RenderBackend::Gpu) << "the frame did not render on the GPU";
    ASSERT_FALSE(backend->Failed());
    const Worst worst = WorstOf(gpu, reference, kRelative, kFloor);
    const Worst worstFast =
        WorstOf(gpu, fast, kRelative + kFastRelative, kFloor,
                static_cast<float>(kFastOfLargest * test::LargestUnpremultiplied(source)));
    std::printf("%-14s reference: %s\n%-14s fast form: %s\n", name, Describe(worst).c_str(), "",
                Describe(worstFast).c_str());
    EXPECT_LE(worst.ratio, 1.0f) << "against the reference: " << Describe(worst);
  }

  std::unique_ptr<SharedGpuBackend> backend;
};

BokehSettings Settings(float radius) {
  BokehSettings s;
  s.radius = radius;
  s.quality = 4;
  s.customSamples = 120;
  s.repeatEdgePixels = false;
  return s;
}

// The table of small scenes: ramps through the focus (every level of the ladder, each source split between
// two), steps of depth (sharp subjects before and behind blurred ones: the composite's occlusion and the
// fill's holes), with the highlight boost and mask, the chroma fringe and an aspect.
TEST_F(VulkanDepthOfField, GpuMatchesCpuOnATableOfScenes) {
  struct Case {
    const char* name;
    float radius, gain, threshold, chroma, aspect;
    std::function<float(int32_t, int32_t)> map;
  };
  const int32_t width = 67;
  const int32_t height = 45;
  const Case cases[] = {
      {"ramp", 8.0f, 0.0f, 0.0f, 0.0f, 1.0f,
       [](int32_t x, int32_t) { return -8.0f + 16.0f * static_cast<float>(x) / 66.0f; }},
      {"far_ramp_gain", 10.0f, 3.0f, 0.0f, 0.0f, 1.0f,
       [](int32_t x, int32_t y) { return 0.15f * static_cast<float>(x) + 0.05f * static_cast<float>(y); }},
      {"near_steps", 9.0f, 1.0f, 0.0f, 3.0f, 1.0f,
       [](int32_t x, int32_t) { return x < 22   ? -9.0f
                                       : x < 44 ? 0.0f
                                                : 4.5f; }},
      {"subject_in_front", 7.0f, 0.0f, 0.3f, 0.0f, 1.5f,
       [](int32_t x, int32_t y) { return (x - 33) * (x - 33) + (y - 22) * (y - 22) < 120 ? 0.0f : 7.0f; }},
      {"blurred_foreground", 7.0f, 2.0f, 0.0f, 2.0f, 0.7f,
       [](int32_t x, int32_t y) { return (x - 30) * (x - 30) + (y - 20) * (y - 20) < 150 ? -7.0f : 1.5f; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BokehSettings s = Settings(c.radius);
    s.highlightGain = c.gain;
    s.lumaThreshold = c.threshold;
    s.lumaSoftness = 0.1f;
    s.chromaOffset = c.chroma;
    s.aspect = c.aspect;
    const Map map(width, height, c.map);
    ExpectGpuMatchesCpu(c.name, testing::Scene(width, height, PixelDepth::Float32), s, map.view);
  }
}

// HDR highlights up to 300 in front of the focus, in it and behind it, with the boost and the mask: where a
// level's coverage or the fill's weights went wrong, a highlight's light would show it many times over.
TEST_F(VulkanDepthOfField, GpuMatchesCpuForHdrHighlightsBeforeAndBehindTheFocus) {
  const int32_t width = 150;
  const int32_t height = 70;
  BokehSettings s = Settings(12.0f);
  s.highlightGain = 20.0f;
  s.lumaThreshold = 0.4f;
  const Map map(width, height, [](int32_t x, int32_t) { return x < 50 ? -12.0f : x < 100 ? 0.0f : 9.0f; });
  ExpectGpuMatchesCpu("hdr_highlights", testing::HdrSpots(width, height), s, map.view);
}

// An iris changes only the taps of each level's record, which the program reads as it reads the uniform one.
TEST_F(VulkanDepthOfField, GpuMatchesCpuThroughABladedIris) {
  const int32_t width = 67;
  const int32_t height = 45;
  BokehSettings s = Settings(9.0f);
  s.chromaOffset = 3.0f;
  s.highlightGain = 2.0f;
  s.blades = 6;
  s.bladeCurvature = 0.2f;
  s.irisRotation = 25.0f;
  s.rotation = 10.0f;
  s.jitter = 0.4f;
  const Map map(width, height, [](int32_t x, int32_t y) {
    return -9.0f + 0.25f * static_cast<float>(x) + 0.05f * static_cast<float>(y);
  });
  ExpectGpuMatchesCpu("bladed_iris", testing::Scene(width, height, PixelDepth::Float32), s, map.view);
}

// A frame of many thread groups whose levels each cover a part of it: every level's dispatches read only
// what that level wrote, never another level's leftovers beyond its rectangles.
TEST_F(VulkanDepthOfField, GpuMatchesCpuOnAFrameOfManyGroups) {
  const int32_t width = 230;
  const int32_t height = 97;
  BokehSettings s = Settings(14.0f);
  s.highlightGain = 2.0f;
  s.chromaOffset = 2.0f;
  const Map map(width, height, [](int32_t x, int32_t y) {
    const float band = static_cast<float>((x / 40) % 3) - 1.0f;  // near, in focus, far in bands
    return band * (4.0f + 10.0f * static_cast<float>(y) / 96.0f);
  });
  ExpectGpuMatchesCpu("many_groups", testing::Scene(width, height, PixelDepth::Float32), s, map.view);
}

// Levels whose sources lie in two far corners each, in front of a sharp frame: each level's dispatches cover
// the tiles near its two corners only, and the composite carries the nearer level's sums over into the set
// the next level writes (the plan's tile lists: tests/gpu/layer_plan_test.cpp).
TEST_F(VulkanDepthOfField, GpuMatchesCpuForLevelsInFarCorners) {
  const int32_t width = 320;
  const int32_t height = 160;
  BokehSettings s = Settings(10.0f);
  s.highlightGain = 2.0f;
  s.chromaOffset = 2.0f;
  const Map map(width, height, [](int32_t x, int32_t y) {
    const bool left = x < 12;
    const bool right = x >= width - 12;
    const bool top = y < 10;
    const bool bottom = y >= height - 10;
    return (left && top) || (right && bottom) ? -10.0f : (right && top) || (left && bottom) ? -5.0f : 0.0f;
  });
  ExpectGpuMatchesCpu("far_corners", testing::Scene(width, height, PixelDepth::Float32), s, map.view);
}

// A frame whose tile list outgrows the device's first tile buffer (ten levels, each in small blobs apart in a
// sharp frame) makes a larger one and renders as the CPU does; the next, smaller frame renders on through
// the larger buffer.
TEST_F(VulkanDepthOfField, GpuMatchesCpuWhenTheTileListOutgrowsItsFirstBuffer) {
  const int32_t width = 320;
  const int32_t height = 160;
  BokehSettings s = Settings(10.0f);
  s.highlightGain = 2.0f;
  const Map blobs(width, height, [](int32_t x, int32_t y) {
    // A 4 x 4 blob in each cell of 32 x 40 pixels, at -10, -8, ... -2, then 2, 4, ... 10, each level in four
    // cells apart.
    const int32_t level = (x / 32 + 3 * (y / 40)) % 10;
    if (x % 32 < 14 || x % 32 >= 18 || y % 40 < 18 || y % 40 >= 22) return 0.0f;
    return static_cast<float>(level < 5 ? 2 * level - 10 : 2 * level - 8);
  });
  SourceFrame frame;
  frame.frameWidth = width;
  frame.frameHeight = height;
  const DefocusField field = BuildDefocusField(blobs.view, LayerRect{0, 0, width, height}, width, height, s);
  ASSERT_GT(PlanLayers(field, s, frame).tiles.size(), kVulkanFirstTileRecords);
  ExpectGpuMatchesCpu("many_records", testing::Scene(width, height, PixelDepth::Float32), s, blobs.view);
  const Map corner(width, height, [](int32_t x, int32_t y) { return x < 8 && y < 8 ? -6.0f : 0.0f; });
  ExpectGpuMatchesCpu("fewer_records", testing::Scene(width, height, PixelDepth::Float32), s, corner.view);
}

// A map of one radius is the uniform render at that radius, on the GPU too; a map of zeros leaves the
// input as it is, whatever the backend.
TEST_F(VulkanDepthOfField, OneRadiusIsTheUniformRenderAndZeroIsTheInput) {
  const int32_t width = 67;
  const int32_t height = 45;
  const HostImage source = testing::Scene(width, height, PixelDepth::Float32);
  InstallGpuBackend(backend.get());
  for (const float threshold : {0.0f, 0.3f}) {
    SCOPED_TRACE(threshold);
    BokehSettings s = Settings(6.0f);
    s.lumaThreshold = threshold;
    s.highlightGain = 2.0f;
    const Map full(width, height, [](int32_t, int32_t) { return 6.0f; });
    RenderBackend used = RenderBackend::None;
    const HostImage layered = Render(source, s, full.view, &used);
    EXPECT_EQ(used, RenderBackend::Gpu);
    HostImage in = source;
    HostImage uniform(width, height, PixelDepth::Float32);
    ASSERT_TRUE(RenderBokeh(in.view, uniform.view, s, FrameOf(source)).complete);
    ASSERT_FALSE(backend->Failed());
    const Worst worst = WorstOf(layered, uniform, kRelative, kFloor);
    EXPECT_LE(worst.ratio, 1.0f) << "a map of the full radius against the uniform GPU render: "
                                 << Describe(worst);

    // Without blur a frame is the input, or with a threshold its highlight-only pixels, as at radius 0.
    const Map zeros(width, height, [](int32_t, int32_t) { return 0.0f; });
    const HostImage still = Render(source, s, zeros.view, &used);
    BokehSettings noBlur = s;
    noBlur.radius = 0.0f;
    HostImage sharp(width, height, PixelDepth::Float32);
    ASSERT_TRUE(RenderBokeh(in.view, sharp.view, noBlur, FrameOf(source)).complete);
    EXPECT_EQ(still.bytes, sharp.bytes);
    if (threshold == 0.0f) {
      EXPECT_EQ(still.bytes, source.bytes);
    }
  }
}

}  // namespace
}  // namespace morix
