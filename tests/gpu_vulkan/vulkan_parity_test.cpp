// The compute program on a real Vulkan device (lavapipe here) against the CPU passes, through RenderBokeh.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/gpu_backend.h"
#include "engine/render_bokeh.h"
#include "tests/gpu_vulkan/vulkan_test_support.h"

namespace morix {
namespace {

using testing::HostImage;
using testing::Scene;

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

const PixelDepth kDepths[] = {PixelDepth::Bits8, PixelDepth::Bits16, PixelDepth::Float32};

const char* DepthName(PixelDepth d) {
  return d == PixelDepth::Bits8 ? "8-bit" : d == PixelDepth::Bits16 ? "16-bit" : "float";
}

// The bilinear fraction: the CPU gather interpolates with the exact float fraction, a GPU sampler (lavapipe's
// too) with 8 fraction bits, so a sample may differ by up to 2^-8 of the step between two neighbours on each
// axis. The scene's neighbour steps stay within 1 of full scale away from its few highlights, and the colour
// is a ratio of two such sums (sampled at the same positions), so its error can reach twice that of one sum:
// 2 axes x 2 x 2^-8 = 2^-6. A quantised depth adds one step of its own rounding on either side.
float Tolerance(PixelDepth depth) {
  const float fraction = 4.0f / 256.0f;
  return depth == PixelDepth::Bits8    ? fraction + 1.0f / 255.0f
         : depth == PixelDepth::Bits16 ? fraction + 1.0f / 32768.0f
                                       : fraction;
}

class VulkanParity : public ::testing::TestWithParam<PixelDepth> {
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

  static HostImage Render(const HostImage& source, const BokehSettings& settings) {
    HostImage in = source;
    HostImage out(source.width, source.height, source.depth);
    SourceFrame frame;
    frame.frameWidth = source.width;
    frame.frameHeight = source.height;
    EXPECT_TRUE(RenderBokeh(in.View(), out.View(), settings, frame));
    return out;
  }

  std::unique_ptr<SharedGpuBackend> backend;
};

// A partial group on both axes (67 x 45 is not a multiple of 16 x 8).
TEST_P(VulkanParity, GpuMatchesCpuForEachSetting) {
  std::printf("device: %s\n", testing::TestDeviceName().c_str());
  const PixelDepth depth = GetParam();
  for (const ParityCase& c : kCases) {
    {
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
      const HostImage source = Scene(67, 45, depth);

      InstallGpuBackend(nullptr);
      s.processing = ProcessingMode::Cpu;
      const HostImage cpu = Render(source, s);
      InstallGpuBackend(backend.get());
      s.processing = ProcessingMode::Auto;
      const HostImage gpu = Render(source, s);
      ASSERT_FALSE(backend->Failed()) << "the frame did not render on the GPU";
      ASSERT_TRUE(backend->HasContext());

      float largest = 0.0f;
      double sum = 0.0;
      for (int32_t y = 0; y < source.height; ++y) {
        for (int32_t x = 0; x < source.width; ++x) {
          for (int ch = 0; ch < 4; ++ch) {
            const float d = std::fabs(gpu.Get(x, y, ch) - cpu.Get(x, y, ch));
            largest = std::max(largest, d);
            sum += d;
          }
        }
      }
      std::printf("%-12s %-7s largest %.3g mean %.3g\n", c.name, DepthName(depth), largest,
                  sum / (source.width * source.height * 4.0));
      EXPECT_LE(largest, Tolerance(depth));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, VulkanParity, ::testing::ValuesIn(kDepths),
                         [](const ::testing::TestParamInfo<PixelDepth>& info) {
                           return std::string(info.param == PixelDepth::Bits8    ? "Bits8"
                                              : info.param == PixelDepth::Bits16 ? "Bits16"
                                                                                 : "Float32");
                         });

}  // namespace
}  // namespace morix
