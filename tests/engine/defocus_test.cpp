// Depth of field through RenderBokeh (a constant map is the uniform render on either form of the layered
// model, a zero map the input, a map never goes to the GPU), and the ideal per-source spread that the layered
// model is measured against (engine/depth_of_field/ideal/spread_reference.h): its fast form against its
// reference on small scenes, occlusion at a sharp subject's edge and at a blurred foreground's, and its
// independence of the thread count. The layered model's own passes are depth_of_field_test.cpp's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <stdexcept>
#include <vector>

#include "engine/api/defocus_map.h"
#include "engine/api/gpu_backend.h"
#include "engine/api/render_bokeh.h"
#include "engine/depth_of_field/field.h"
#include "engine/depth_of_field/ideal/pixel_kernel.h"
#include "engine/depth_of_field/ideal/spread_reference.h"
#include "engine/depth_of_field/kernel.h"
#include "engine/depth_of_field/sequence.h"
#include "engine/depth_of_field/testing.h"
#include "engine/fast/instruction_set.h"
#include "engine/kernel/bokeh_kernel.h"
#include "engine/pipeline/cpu_pass_sequence.h"
#include "engine/runtime/parallel_rows_testing.h"
#include "tests/engine/each_instruction_set.h"
#include "tests/engine/fast_tolerance.h"
#include "tests/engine/test_images.h"
#include "tests/engine/test_kernels.h"

namespace morix {
namespace {

struct PathGuard {
  ~PathGuard() {
    ForceReferencePasses(false);
    ResetInstructionSet();
    detail::PinHardwareThreads(0);
  }
};

using test::ExpectNearImages;
using test::LargestUnpremultiplied;

// --- Through RenderBokeh -------------------------------------------------------------------------------

// A map of signed radii.
struct MapPlanes {
  std::vector<float> radius;
  DefocusMap map;

  MapPlanes(int32_t width, int32_t height, const std::function<float(int32_t, int32_t)>& r,
            int32_t originX = 0, int32_t originY = 0) {
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) radius.push_back(r(x, y));
    }
    map = {radius.data(), width, height, width, originX, originY};
  }
};

test::HostImage MakeLayer(int32_t width, int32_t height, uint32_t seed) {
  test::HostImage layer(width, height, PixelDepth::Float32);
  const WorkImage noise = test::MakeNoise(width, height, seed, 3.0f);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      RgbaF p = noise.At(x, y);
      if ((x * 5 + y * 3) % 17 == 0) p = {400.0f, 90.0f, 250.0f, 1.0f};  // HDR highlights
      if (x == 2) p = {};                                                // a transparent column
      layer.Set(x, y, p);
    }
  }
  return layer;
}

std::vector<RgbaF> PixelsOf(const test::HostImage& image) {
  std::vector<RgbaF> pixels;
  for (int32_t y = 0; y < image.view.height; ++y)
    for (int32_t x = 0; x < image.view.width; ++x) pixels.push_back(image.Get(x, y));
  return pixels;
}

struct Frame {
  SourceFrame frame;
  IntRect extent;
};

Frame FrameFor(const BokehSettings& settings, int32_t width, int32_t height) {
  Frame f;
  f.frame.frameWidth = width;
  f.frame.frameHeight = height;
  f.extent = ExpandForKernel({0, 0, width, height}, settings, f.frame);
  return f;
}

test::HostImage Destination(const IntRect& extent) {
  return test::HostImage(extent.right - extent.left, extent.bottom - extent.top, PixelDepth::Float32,
                         extent.left, extent.top);
}

struct UniformCase {
  const char* name;
  BokehSettings settings;
  bool tinyMap;  // a 1 x 1 map: every layer point takes its nearest (only) pixel
};

// Chroma spread, aspect, rotation and jitter (the taps are not point-symmetric), boost and threshold, edges
// repeated and transparent margins; on both forms.
const UniformCase kUniformCases[] = {
    {"plain", {.radius = 4.0f, .chromaOffset = 0.0f, .quality = 0}, false},
    {"spread_aspect_rotation",
     {.radius = 5.0f,
      .aspect = 1.4f,
      .chromaOffset = 25.0f,
      .highlightGain = 1.0f,
      .quality = 0,
      .rotation = 27.0f,
      .jitter = 0.6f},
     true},
    {"threshold_margins",
     {.radius = 3.5f,
      .chromaOffset = 10.0f,
      .highlightGain = 0.5f,
      .lumaThreshold = 0.4f,
      .quality = 0,
      .repeatEdgePixels = false},
     false},
    {"large_blurs",
     {.radius = 9.0f, .chromaOffset = 5.0f, .highlightGain = 0.25f, .quality = 0, .repeatEdgePixels = false},
     false},
};

TEST(DefocusRender, ConstantMapEqualsTheUniformRender) {
  const PathGuard guard;
  for (const DefocusForm form : {DefocusForm::Reference, DefocusForm::Fast}) {
    // The uniform render on the same form of the passes.
    ForceReferencePasses(form == DefocusForm::Reference);
    for (const UniformCase& c : kUniformCases) {
      SCOPED_TRACE(c.name);
      const int32_t width = 19;
      const int32_t height = 13;
      BokehSettings settings = c.settings;
      settings.processing = ProcessingMode::Cpu;
      const Frame f = FrameFor(settings, width, height);
      const test::HostImage layer = MakeLayer(width, height, 7);
      test::HostImage uniform = Destination(f.extent);
      test::HostImage mapped = Destination(f.extent);
      ASSERT_TRUE(RenderBokeh(layer.view, uniform.view, settings, f.frame).complete);
      // Radii beyond the settings' count as the settings' radius, on either side of the focus.
      for (const float side : {1.0f, -1.0f}) {
        const int32_t mapSide = c.tinyMap ? 1 : width;
        const MapPlanes planes(mapSide, c.tinyMap ? 1 : height, [&](int32_t, int32_t) {
          return side * (c.tinyMap ? 1000.0f : settings.radius);
        });
        ASSERT_TRUE(detail::RenderBokehWithPasses(layer.view, mapped.view, settings, f.frame, planes.map,
                                                  {.form = form}));
        const std::vector<RgbaF> want = PixelsOf(uniform);
        ExpectNearImages(PixelsOf(mapped), want, uniform.view.width, LargestUnpremultiplied(want), c.name);
      }
    }
  }
}

TEST(DefocusRender, ZeroMapGivesTheRadiusZeroFrame) {
  const int32_t width = 11;
  const int32_t height = 7;
  const test::HostImage layer = MakeLayer(width, height, 3);
  const MapPlanes zeros(width, height, [](int32_t, int32_t) { return 0.0f; });
  for (const float threshold : {0.0f, 0.5f}) {
    BokehSettings settings{.radius = 6.0f, .lumaThreshold = threshold, .repeatEdgePixels = false};
    BokehSettings radiusZero = settings;
    radiusZero.radius = 0.0f;
    test::HostImage got(width, height, PixelDepth::Float32);
    test::HostImage want(width, height, PixelDepth::Float32);
    got.FillBytes(0x5a);  // every pixel must be written
    ASSERT_TRUE(RenderBokeh(layer.view, got.view, settings, SourceFrame{width, height}, zeros.map).complete);
    ASSERT_TRUE(RenderBokeh(layer.view, want.view, radiusZero, SourceFrame{width, height}).complete);
    EXPECT_EQ(got.bytes, want.bytes) << "threshold " << threshold;
    if (threshold == 0.0f) {
      EXPECT_EQ(got.bytes, layer.bytes);
    }
  }
}

// A backend that must never be asked.
class CountingGpu final : public GpuBackend {
 public:
  int renders = 0;
  bool Render(const WorkImage& work, WorkImage& result, MorixConstants&, const SourceFrame&) override {
    ++renders;
    result = test::MakeFlat(work.width, work.height, {0.25f, 0.25f, 0.25f, 1.0f});
    return true;
  }
  void ReleaseContext() override {}
};

TEST(DefocusRender, MapRendersOnTheCpuAndSaysSo) {
  CountingGpu gpu;
  InstallGpuBackend(&gpu);
  const int32_t width = 9;
  const int32_t height = 6;
  const test::HostImage layer = MakeLayer(width, height, 5);
  const BokehSettings settings{.radius = 3.0f};
  const MapPlanes ramp(width, height, [](int32_t x, int32_t) { return 0.5f * static_cast<float>(x); });
  test::HostImage out(width, height, PixelDepth::Float32);
  const RenderResult mapped =
      RenderBokeh(layer.view, out.view, settings, SourceFrame{width, height}, ramp.map);
  ASSERT_TRUE(mapped.complete);
  EXPECT_EQ(mapped.backend, RenderBackend::Cpu);
  EXPECT_EQ(gpu.renders, 0);
  // Without a radius plane the map form is the uniform render, which takes the GPU.
  const RenderResult uniform = RenderBokeh(layer.view, out.view, settings, SourceFrame{width, height});
  ASSERT_TRUE(uniform.complete);
  EXPECT_EQ(uniform.backend, RenderBackend::Gpu);
  EXPECT_EQ(gpu.renders, 1);
  InstallGpuBackend(nullptr);
  releaseGpuContext();
}

TEST(DefocusRender, MapWithoutPixelsIsAnError) {
  const test::HostImage layer = MakeLayer(4, 4, 1);
  test::HostImage out(4, 4, PixelDepth::Float32);
  const float radius[4] = {1, 1, 1, 1};
  for (const DefocusMap map : {DefocusMap{radius, 0, 4, 4}, DefocusMap{radius, 4, 1, 3}}) {
    EXPECT_THROW(
        (void)RenderBokeh(layer.view, out.view, BokehSettings{.radius = 2.0f}, SourceFrame{4, 4}, map),
        std::invalid_argument);
  }
}

// The progress count of a map render is its own: the depth-of-field passes ask once per level, and a stop at
// any query but the last leaves the destination as it was.
TEST(DefocusRender, AbortQueriesCountTheMapRendersOwnSteps) {
  const int32_t width = 24;
  const int32_t height = 10;
  const test::HostImage layer = MakeLayer(width, height, 2);
  struct Case {
    const char* name;
    float threshold;
    std::function<float(int32_t, int32_t)> radius;
  };
  const Case cases[] = {
      {"ramp_across_the_focus", 0.0f,
       [](int32_t x, int32_t) { return -5.0f + 10.0f * static_cast<float>(x) / 23.0f; }},
      {"one_radius", 0.0f, [](int32_t, int32_t) { return 3.0f; }},
      {"threshold_steps", 0.5f, [](int32_t x, int32_t) { return x < 12 ? 0.5f : 4.0f; }},
      {"zero_map", 0.0f, [](int32_t, int32_t) { return 0.0f; }},  // the copy: 2 queries
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BokehSettings settings{.radius = 5.0f, .lumaThreshold = c.threshold};
    const MapPlanes planes(width, height, c.radius);
    struct Counter {
      int calls = 0;
      int stopAt = 0;  // 0: never
    };
    auto ask = [](void* data) {
      auto* counter = static_cast<Counter*>(data);
      return ++counter->calls == counter->stopAt;
    };
    SourceFrame frame{width, height};
    Counter counter;
    frame.abortCheck = ask;
    frame.abortData = &counter;
    test::HostImage out(width, height, PixelDepth::Float32);
    ASSERT_TRUE(RenderBokeh(layer.view, out.view, settings, frame, planes.map).complete);
    const int32_t expected = AbortQueriesOfRender(settings, frame, planes.map);
    EXPECT_EQ(counter.calls, expected);
    if (c.radius(0, 0) == 0.0f) {
      EXPECT_EQ(expected, 2);
    }
    for (int stopAt = 1; stopAt <= expected; ++stopAt) {
      Counter stopping{0, stopAt};
      frame.abortData = &stopping;
      test::HostImage stopped(width, height, PixelDepth::Float32);
      stopped.FillBytes(0x42);
      const std::vector<std::byte> before = stopped.bytes;
      EXPECT_FALSE(RenderBokeh(layer.view, stopped.view, settings, frame, planes.map).complete) << stopAt;
      if (stopAt < expected) {
        EXPECT_EQ(stopped.bytes, before) << stopAt;
      }
    }
  }
  // The ladder's levels set the count: a ramp across the focus has more steps than one radius.
  const MapPlanes ramp(width, height, cases[0].radius);
  const MapPlanes one(width, height, cases[1].radius);
  const SourceFrame frame{width, height};
  EXPECT_GT(AbortQueriesOfRender(BokehSettings{.radius = 5.0f}, frame, ramp.map),
            AbortQueriesOfRender(BokehSettings{.radius = 5.0f}, frame, one.map));
}

// --- The passes on working images ---------------------------------------------------------------------

struct Scene {
  WorkImage image;
  DefocusField field;
};

DefocusField FieldOf(int32_t width, int32_t height, const std::function<float(int32_t, int32_t)>& u,
                     const std::function<float(int32_t, int32_t)>& z) {
  DefocusField field;
  field.width = width;
  field.height = height;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      field.scale.push_back(u(x, y));
      field.depth.push_back(z(x, y));
    }
  }
  return field;
}

WorkImage Copy(const WorkImage& image) {
  WorkImage copy(image.width, image.height);
  copy.pixels = image.pixels;
  return copy;
}

// The ideal's fast form.
WorkImage RunFast(const Scene& scene, const MorixConstants& k) {
  WorkImage out;
  EXPECT_TRUE(RunCpuDefocus(Copy(scene.image), scene.field, out, k, BokehSettings{}, SourceFrame{},
                            {.form = DefocusForm::IdealFast}));
  return out;
}

struct SceneCase {
  const char* name;
  int32_t width, height;
  BokehSettings settings;
  std::function<float(int32_t, int32_t)> share;
  std::function<float(int32_t, int32_t)> depth;
  float focusLight;  // HDR pixels of this value, in front of and behind the focus
};

// The focus at depth 0.5: a share of |z - 0.5| x 2 unless a case says otherwise.
float ShareOfDepth(float z) {
  return std::min(1.0f, std::abs(z - 0.5f) * 2.0f);
}

const SceneCase kScenes[] = {
    {"depth_step",
     23,
     17,
     {.radius = 5.0f, .chromaOffset = 10.0f, .highlightGain = 0.5f, .quality = 0},
     [](int32_t x, int32_t) { return x < 11 ? 0.0f : 1.0f; },
     [](int32_t x, int32_t) { return x < 11 ? 0.5f : 1.0f; },
     0.0f},
    {"ramp",
     40,
     9,
     {.radius = 6.0f, .aspect = 0.8f, .chromaOffset = 20.0f, .quality = 0, .rotation = 15.0f},
     [](int32_t x, int32_t) { return static_cast<float>(x) / 39.0f; },
     [](int32_t x, int32_t) { return static_cast<float>(x) / 39.0f; },
     0.0f},
    {"highlights_around_focus",
     30,
     20,
     {.radius = 4.0f, .chromaOffset = 15.0f, .highlightGain = 1.0f, .quality = 0, .jitter = 0.5f},
     [](int32_t x, int32_t y) { return ShareOfDepth(static_cast<float>(x + y) / 48.0f); },
     [](int32_t x, int32_t y) { return static_cast<float>(x + y) / 48.0f; },
     5000.0f},
    {"threshold_and_margins",
     26,
     14,
     {.radius = 4.5f, .chromaOffset = 5.0f, .highlightGain = 0.5f, .lumaThreshold = 0.5f, .quality = 0},
     [](int32_t x, int32_t) { return x % 9 < 4 ? 0.2f : 0.9f; },
     [](int32_t x, int32_t) { return x % 9 < 4 ? 0.1f : 0.8f; },
     800.0f},
    {"foreground_over_sharp",
     28,
     12,
     {.radius = 5.0f, .chromaOffset = 0.0f, .quality = 1},
     [](int32_t x, int32_t) { return x >= 8 && x < 14 ? 1.0f : 0.0f; },
     [](int32_t x, int32_t) { return x >= 8 && x < 14 ? 0.0f : 1.0f; },
     300.0f},
    // More rows than one band of the fast spread, so that sources reach across band edges.
    {"across_bands",
     12,
     75,
     {.radius = 3.0f, .chromaOffset = 30.0f, .quality = 0},
     [](int32_t, int32_t y) { return static_cast<float>(y % 20) / 19.0f; },
     [](int32_t, int32_t y) { return static_cast<float>(y % 20) / 19.0f; },
     1000.0f},
    // Radii beyond a band's height, with the colours' offsets pixels apart, and a threshold.
    {"wide_radii",
     31,
     50,
     {.radius = 18.0f, .chromaOffset = 40.0f, .highlightGain = 0.5f, .lumaThreshold = 0.3f, .quality = 0},
     [](int32_t x, int32_t y) { return static_cast<float>((x + 2 * y) % 23) / 22.0f; },
     [](int32_t x, int32_t) { return static_cast<float>(x % 5); },
     2000.0f},
};

Scene MakeScene(const SceneCase& c) {
  Scene scene{test::MakeNoise(c.width, c.height, 11, 2.0f), FieldOf(c.width, c.height, c.share, c.depth)};
  for (int32_t y = 0; y < c.height; ++y) {
    for (int32_t x = 0; x < c.width; ++x) {
      if (x % 7 == 5) scene.image.At(x, y) = RgbaF{};  // transparent columns
      if (c.focusLight > 0.0f && (x * 3 + y * 5) % 13 == 0)
        scene.image.At(x, y) = {c.focusLight, c.focusLight * 0.5f, c.focusLight * 0.25f, 1.0f};
    }
  }
  return scene;
}

// On every instruction set the machine runs; the spread's copies compute the same operations lane by lane,
// so they also give the same bits as each other.
TEST(DefocusIdeal, FastFormEqualsTheReference) {
  const PathGuard guard;
  for (const SceneCase& c : kScenes) {
    SCOPED_TRACE(c.name);
    const Scene scene = MakeScene(c);
    const MorixConstants k = test::KernelFor(c.settings, c.width, c.height);
    const WorkImage want = RenderDefocusReference(scene.image, scene.field, k);
    std::vector<RgbaF> first;
    test::ForEachInstructionSet([&](InstructionSet) {
      const WorkImage got = RunFast(scene, k);
      ExpectNearImages(got.pixels, want.pixels, c.width, LargestUnpremultiplied(scene.image.pixels), c.name);
      if (first.empty()) {
        first.assign(got.pixels.begin(), got.pixels.end());
      } else {
        ASSERT_EQ(std::memcmp(first.data(), got.pixels.data(), first.size() * sizeof(RgbaF)), 0);
      }
    });
    EXPECT_FALSE(first.empty());
  }
}

TEST(DefocusIdeal, SameBitsOnOneAndSixThreads) {
  const PathGuard guard;
  const SceneCase& c = kScenes[5];
  const Scene scene = MakeScene(c);
  const MorixConstants k = test::KernelFor(c.settings, c.width, c.height);
  detail::PinHardwareThreads(1);
  const WorkImage one = RunFast(scene, k);
  detail::PinHardwareThreads(6);
  const WorkImage six = RunFast(scene, k);
  ASSERT_EQ(one.pixels.size(), six.pixels.size());
  EXPECT_EQ(std::memcmp(one.pixels.data(), six.pixels.data(), one.pixels.size() * sizeof(RgbaF)), 0);
}

// A sharp subject (share 0) in front of a blurred background full of bright light: no light from behind
// lands on it, so every one of its pixels, the edge ones included, keeps its value.
TEST(DefocusIdeal, SharpSubjectKeepsItsEdge) {
  const PathGuard guard;
  const int32_t width = 30;
  const int32_t height = 22;
  auto inSubject = [](int32_t x, int32_t y) { return x >= 10 && x < 19 && y >= 7 && y < 15; };
  Scene scene{test::MakeNoise(width, height, 4, 1.0f),
              FieldOf(
                  width, height, [&](int32_t x, int32_t y) { return inSubject(x, y) ? 0.0f : 1.0f; },
                  [&](int32_t x, int32_t y) { return inSubject(x, y) ? 0.2f : 3.0f; })};
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      if (!inSubject(x, y) && (x + y) % 3 == 0) scene.image.At(x, y) = {2e4f, 1e4f, 5e3f, 1.0f};
    }
  }
  const MorixConstants k = test::KernelFor(
      {.radius = 6.0f, .chromaOffset = 20.0f, .highlightGain = 1.0f, .quality = 1}, width, height);
  for (const bool reference : {true, false}) {
    const WorkImage out = reference ? RenderDefocusReference(scene.image, scene.field, k) : RunFast(scene, k);
    int32_t checked = 0;
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        if (!inSubject(x, y)) continue;
        const RgbaF& g = out.At(x, y);
        const RgbaF& w = scene.image.At(x, y);
        const float gs[4] = {g.r, g.g, g.b, g.a};
        const float ws[4] = {w.r, w.g, w.b, w.a};
        for (int ch = 0; ch < 4; ++ch)
          ASSERT_NEAR(gs[ch], ws[ch], 1e-5 * std::max(1.0f, std::abs(ws[ch]))) << x << "," << y << " " << ch;
        ++checked;
      }
    }
    EXPECT_EQ(checked, 9 * 8);
    // The background around it is blurred: the bright light does reach the pixel next to the subject.
    EXPECT_GT(out.At(9, 10).r, 100.0f * scene.image.At(9, 10).r + 10.0f);
  }
}

// A blurred foreground (share 1, near) over a sharp background (share 0, far): its light reaches about its
// radius past its edge and no farther, and the background shows through its soft edge.
TEST(DefocusIdeal, BlurredForegroundReachesItsRadiusPastItsEdge) {
  const PathGuard guard;
  const int32_t width = 48;
  const int32_t height = 9;
  const int32_t edge = 14;  // foreground columns [0, 14)
  const RgbaF background{0.1f, 0.1f, 0.1f, 1.0f};
  Scene scene{test::MakeFlat(width, height, background),
              FieldOf(
                  width, height, [&](int32_t x, int32_t) { return x < edge ? 1.0f : 0.0f; },
                  [&](int32_t x, int32_t) { return x < edge ? 0.0f : 1.0f; })};
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < edge; ++x) scene.image.At(x, y) = {0.9f, 0.1f, 0.1f, 1.0f};
  const float radius = 8.0f;
  const MorixConstants k =
      test::KernelFor({.radius = radius, .chromaOffset = 0.0f, .quality = 1}, width, height);
  for (const bool reference : {true, false}) {
    const WorkImage out = reference ? RenderDefocusReference(scene.image, scene.field, k) : RunFast(scene, k);
    const int32_t row = height / 2;
    // Inside the radius past the edge the foreground's red is there, fading outward.
    EXPECT_GT(out.At(edge, row).r, 0.2f);
    EXPECT_GT(out.At(edge + 6, row).r, background.r + 1e-3f);
    EXPECT_GT(out.At(edge + 1, row).r, out.At(edge + 5, row).r);
    // Beyond the radius, the bilinear footprint and the smoothing blur's reach, the background is untouched.
    const int32_t beyond = edge + static_cast<int32_t>(radius) + 2 + static_cast<int32_t>(k.tapsX);
    for (int32_t x = beyond; x < width; ++x) EXPECT_NEAR(out.At(x, row).r, background.r, 1e-6f) << x;
    // Inside the foreground, near its edge, the background shows through: less red than deep inside.
    EXPECT_LT(out.At(edge - 1, row).r, out.At(2, row).r - 0.05f);
    EXPECT_GT(out.At(edge - 1, row).r, background.r + 0.1f);
  }
}

}  // namespace
}  // namespace morix
