// The compute program on a real Vulkan device (lavapipe here) against the CPU passes, through RenderBokeh.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/api/gpu_backend.h"
#include "engine/api/render_bokeh.h"
#include "engine/pipeline/cpu_pass_sequence.h"
#include "tests/engine/fast_tolerance.h"
#include "tests/gpu_vulkan/vulkan_test_support.h"

namespace morix {
namespace {

using testing::HostImage;

// The CPU's reference gather and the GPU interpolate the samples in float from the same positions and sum
// them in the same order, so what is left are the orders in which they evaluate a few formulas (luma, the
// gather's last step, the blur weights) and the device's exp and division: a few float roundings, which the
// highlight mask's ramp and the ratios of sums magnify to a few 1e-6 of a value. Below kFloor the bound
// stays at kRelative x kFloor, where a relative bound on near-zero values would mean nothing. A hardware
// filter's 8 fraction bits miss this by orders of magnitude wherever neighbouring texels differ.
constexpr float kRelative = 1e-5f;
constexpr float kFloor = 1e-3f;
// The CPU's fast gather (the one a render uses) takes each tap's fractions from its offset alone rather than
// from each pixel's position, and fuses products: near highlights hundreds of times brighter than their
// surroundings that moves a value by up to about 1e-5 of itself on its own, so against it the bound is
// twice as wide.
constexpr float kFastRelative = 2 * kRelative;

// A quantised depth adds one step of its own rounding: a value a rounding away from a step's middle may
// land on either side.
float QuantisationStep(PixelDepth depth) {
  return depth == PixelDepth::Bits8 ? 1.0f / 255.0f : depth == PixelDepth::Bits16 ? 1.0f / 32768.0f : 0.0f;
}

const char* DepthName(PixelDepth d) {
  return d == PixelDepth::Bits8 ? "8-bit" : d == PixelDepth::Bits16 ? "16-bit" : "float";
}

// How many values differ by more than 2 % (at least 2 % of kFloor): how visible a failure is.
int VisiblyDifferent(const HostImage& gpu, const HostImage& cpu) {
  int n = 0;
  for (int32_t y = 0; y < cpu.view.height; ++y) {
    for (int32_t x = 0; x < cpu.view.width; ++x) {
      for (int ch = 0; ch < 4; ++ch) {
        const float want = cpu.Channel(x, y, ch);
        n += std::fabs(gpu.Channel(x, y, ch) - want) >
             0.02f * std::max(std::fabs(want), kFloor) + QuantisationStep(cpu.view.depth);
      }
    }
  }
  return n;
}

class VulkanParity : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::TestDeviceName().empty()) {
      GTEST_SKIP() << "no Vulkan device (install mesa-vulkan-drivers for the software one)";
    }
    std::printf("device: %s\n", testing::TestDeviceName().c_str());
    backend = testing::MakeTestBackend();
    releaseGpuContext();
  }
  void TearDown() override {
    ForceReferencePasses(false);
    InstallGpuBackend(nullptr);
    releaseGpuContext();
  }

  static HostImage Render(const HostImage& source, const BokehSettings& settings) {
    HostImage in = source;
    HostImage out(source.view.width, source.view.height, source.view.depth);
    SourceFrame frame;
    frame.frameWidth = source.view.width;
    frame.frameHeight = source.view.height;
    EXPECT_TRUE(RenderBokeh(in.view, out.view, settings, frame).complete);
    return out;
  }

  // Renders `source` on the GPU and on the CPU, with the reference gather and with the CPU's own choice,
  // and checks the GPU frame against both; `name` labels the figures printed.
  void ExpectGpuMatchesCpu(const char* name, const HostImage& source, BokehSettings s) {
    InstallGpuBackend(nullptr);
    s.processing = ProcessingMode::Cpu;
    const HostImage cpu = Render(source, s);
    ForceReferencePasses(true);
    const HostImage reference = Render(source, s);
    ForceReferencePasses(false);
    InstallGpuBackend(backend.get());
    s.processing = ProcessingMode::Auto;
    const HostImage gpu = Render(source, s);
    ASSERT_FALSE(backend->Failed()) << "the frame did not render on the GPU";
    ASSERT_TRUE(backend->HasContext());
    const float step = QuantisationStep(source.view.depth);
    const float worst = test::WorstOf(gpu, reference, kRelative, kFloor, step).ratio;
    const float worstFast = test::WorstOf(gpu, cpu, kFastRelative, kFloor, step).ratio;
    std::printf(
        "%-12s %-7s worst %.3g of the bound (reference gather), %.3g (fast gather); %d values 2 %% off\n",
        name, DepthName(source.view.depth), worst, worstFast, VisiblyDifferent(gpu, cpu));
    EXPECT_LE(worst, 1.0f) << "against the reference gather";
    EXPECT_LE(worstFast, 1.0f) << "against the CPU's own gather";
  }

  std::unique_ptr<SharedGpuBackend> backend;
};

struct ParityCase {
  const char* name;
  float threshold, gain, chroma, aspect;
  bool repeatEdgePixels;
  int32_t taps;
};

// Chroma 0.5 of the radius is the spread 0.5 (red and blue sample 1.5 and 0.5 times as far out).
const ParityCase kCases[] = {
    {"plain", 0.0f, 0.0f, 0.0f, 1.0f, true, 9},           {"threshold", 0.5f, 0.0f, 0.0f, 1.0f, true, 1000},
    {"high_gain", 0.0f, 4.0f, 0.0f, 1.0f, false, 9},      {"spread_half", 0.0f, 1.0f, 5.0f, 1.0f, true, 1000},
    {"aspect_half", 0.3f, 1.0f, 0.0f, 0.5f, false, 1000}, {"aspect_two", 0.0f, 0.0f, 5.0f, 2.0f, true, 9},
    {"everything", 0.4f, 4.0f, 5.0f, 2.0f, false, 1000},
};

// Every setting at every depth, on soft gradients with a few highlights; 67 x 45 leaves a partial group on
// both axes (not a multiple of 16 x 8).
TEST_F(VulkanParity, GpuMatchesCpuForEachSettingAndDepth) {
  for (const PixelDepth depth : {PixelDepth::Bits8, PixelDepth::Bits16, PixelDepth::Float32}) {
    const HostImage source = testing::Scene(67, 45, depth);
    for (const ParityCase& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + " " + DepthName(depth));
      BokehSettings s;
      s.radius = 10.0f;
      s.aspect = c.aspect;
      s.highlightGain = c.gain;
      s.lumaThreshold = c.threshold;
      s.lumaSoftness = 0.1f;
      s.chromaOffset = c.chroma;
      s.quality = 4;
      s.customSamples = c.taps;
      s.repeatEdgePixels = c.repeatEdgePixels;
      ExpectGpuMatchesCpu(c.name, source, s);
    }
  }
}

// Highlights far brighter than their surroundings, where a filter's coarse fractions carry a visible share
// of a highlight into its dark neighbours: a linear HDR plate's flat areas and spots up to 300 at a large
// radius, a strong gain and a highlight mask, with the light spilling past the edges; and values near the
// float limit over thin alpha, next to ordinary opaque ones.
TEST_F(VulkanParity, GpuMatchesCpuNearBrightHighlights) {
  {
    SCOPED_TRACE("hdr spots");
    BokehSettings s;
    s.radius = 45.0f;
    s.highlightGain = 50.0f;
    s.lumaThreshold = 40.0f * 0.01f;  // 40 percent, converted as the effect converts it
    s.repeatEdgePixels = false;
    ExpectGpuMatchesCpu("hdr_spots", testing::HdrSpots(420, 260), s);
  }
  {
    SCOPED_TRACE("near the float limit");
    BokehSettings s;
    s.radius = 12.0f;
    s.chromaOffset = 5.0f;
    s.quality = 4;
    s.customSamples = 1000;
    ExpectGpuMatchesCpu("float_limit", testing::HugeOverThinAlpha(97, 61), s);
  }
}

// The GPU reads the same taps from the same record, so an iris changes nothing of its work: a hexagon of
// slightly rounded blades, turned apart from the sampling pattern, with the chroma fringe and a mask.
TEST_F(VulkanParity, GpuMatchesCpuThroughABladedIris) {
  for (const PixelDepth depth : {PixelDepth::Bits8, PixelDepth::Bits16, PixelDepth::Float32}) {
    SCOPED_TRACE(DepthName(depth));
    BokehSettings s;
    s.radius = 10.0f;
    s.chromaOffset = 5.0f;
    s.highlightGain = 2.0f;
    s.lumaThreshold = 0.3f;
    s.quality = 2;
    s.rotation = 10.0f;
    s.jitter = 0.4f;
    s.repeatEdgePixels = false;
    s.blades = 6;
    s.bladeCurvature = 0.2f;
    s.irisRotation = 25.0f;
    ExpectGpuMatchesCpu("bladed_iris", testing::Scene(67, 45, depth), s);
  }
}

// The even disc is taps and a final blur width in the same record: the GPU follows it as it follows the rim
// disc, at Ultra and through an iris.
TEST_F(VulkanParity, GpuMatchesCpuWithTheEvenDisc) {
  for (const int32_t blades : {0, 7}) {
    SCOPED_TRACE(::testing::Message() << blades << " blades");
    BokehSettings s;
    s.radius = 14.0f;
    s.chromaOffset = 3.0f;
    s.highlightGain = 2.0f;
    s.quality = 3;
    s.jitter = 0.3f;
    s.blades = blades;
    s.disc = DiscProfile::Even;
    ExpectGpuMatchesCpu("even_disc", testing::Scene(61, 47, PixelDepth::Float32), s);
  }
}

}  // namespace
}  // namespace morix
