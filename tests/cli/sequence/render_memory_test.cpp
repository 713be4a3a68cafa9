#include "tools/sequence/render_memory.h"

#include <gtest/gtest.h>

#include <climits>

#include "tools/cli_errors.h"

namespace morix {
namespace {

BokehSettings Settings(const EffectOptions& options) {
  return SettingsFromOptions(options);
}

TEST(RenderMemory, TheKernelMarginGrowsTheNeed) {
  EffectOptions repeat;
  EffectOptions spill;
  spill.values[Param::RepeatEdgePixels] = 0;
  spill.values[Param::Radius] = 500;
  const uint64_t plain = FramePeakBytes(1000, 1000, 3, PixelDepth::Float32, Settings(repeat), repeat);
  const uint64_t grown = FramePeakBytes(1000, 1000, 3, PixelDepth::Float32, Settings(spill), spill);
  // The input and output buffers (16 bytes a pixel each) and the engine's two working images (16 each).
  EXPECT_EQ(plain, uint64_t{64} * 1000 * 1000);
  // A 500-pixel radius adds some 600 pixels on each side: the working images grow almost five times.
  EXPECT_GT(grown, 2 * plain);

  OIIO::ImageSpec spec(1000, 1000, 3, OIIO::TypeDesc::HALF);
  EXPECT_NO_THROW(CheckFrameFits("a.exr", spec, std::nullopt, Settings(repeat), repeat, plain));
  try {
    CheckFrameFits("a.exr", spec, std::nullopt, Settings(spill), spill, plain);
    ADD_FAILURE() << "a render past the budget passed";
  } catch (const CliError& e) {
    EXPECT_EQ(e.ExitCode(), kExitFileError);
    EXPECT_EQ(std::string(e.what()).rfind("a.exr: too large to render: 1000 x 1000 pixels need at least ", 0),
              0u)
        << e.what();
  }
}

TEST(RenderMemory, ACopyNeedsNoWorkingImage) {
  EffectOptions copy;
  copy.values[Param::EffectMix] = 0;
  EffectOptions full;
  // Mix 0 goes from buffer to buffer: the input and output buffers (16 bytes a pixel each) are the peak.
  EXPECT_EQ(FramePeakBytes(100, 100, 3, PixelDepth::Float32, Settings(copy), copy), uint64_t{100 * 100 * 32});
  EXPECT_GT(FramePeakBytes(100, 100, 3, PixelDepth::Float32, Settings(full), full), uint64_t{100 * 100 * 32});
}

TEST(RenderMemory, TheLargestHeadersSaturateInsteadOfWrapping) {
  EffectOptions spill;
  spill.values[Param::RepeatEdgePixels] = 0;
  spill.values[Param::Radius] = 500;
  spill.values[Param::ProxyScale] = 0.01;
  const uint64_t need = FramePeakBytes(INT_MAX, INT_MAX, 1000, PixelDepth::Float32, Settings(spill), spill);
  EXPECT_GT(need, uint64_t{1} << 62);
}

}  // namespace
}  // namespace morix
