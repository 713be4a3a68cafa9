// Every per-instruction-set copy of the vectorised row loops that this machine can run, not only the one
// it would pick: each copy renders the same frames, and all must give the baseline copy's bytes. The gather's
// kernel is held to one for all of them: the wide kernels fuse their multiply-adds, so each set's own kernel
// gives bytes of its own (instruction_set_test.cpp holds those).

#include "engine/fast/per_set.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "engine/api/render_bokeh.h"
#include "engine/fast/gather_kernels.h"
#include "engine/fast/instruction_set.h"
#include "engine/pipeline/cpu_pass_sequence.h"
#include "engine/pipeline/cpu_pass_sequence_testing.h"
#include "tests/engine/each_instruction_set.h"
#include "tests/engine/test_images.h"
#include "tests/engine/test_kernels.h"

namespace morix {
namespace {

using test::HostImage;

struct SetGuard {
  SetGuard() { detail::HoldGatherKernel(SweepFor(InstructionSet::Baseline)); }
  ~SetGuard() {
    ResetInstructionSet();
    detail::HoldGatherKernel(nullptr);
  }
};

// Noise with highlights above 1 (float only keeps them) and partly transparent pixels; 70 x 41 leaves
// partial vectors at every width.
HostImage Scene(PixelDepth depth) {
  HostImage image(70, 41, depth);
  const WorkImage noise = test::MakeNoise(70, 41, 7u, 3.0f);
  for (int32_t j = 0; j < 41; ++j)
    for (int32_t i = 0; i < 70; ++i) image.Set(i, j, noise.At(i, j));
  return image;
}

// The whole pipeline (conversion in, prefilter, flat-area summary, blurs, the gather's last step, the mix
// and conversion out) at each depth, with and without the highlight mask, light spilling past the edges.
std::vector<std::vector<std::byte>> RenderAll() {
  std::vector<std::vector<std::byte>> outputs;
  for (PixelDepth depth : {PixelDepth::Bits8, PixelDepth::Bits16, PixelDepth::Float32}) {
    for (float threshold : {0.0f, 0.4f}) {
      const HostImage source = Scene(depth);
      HostImage out(70, 41, depth);
      BokehSettings s{.radius = 9.0f, .highlightGain = 1.0f, .lumaThreshold = threshold, .quality = 0};
      s.mix = 0.6f;
      s.processing = ProcessingMode::Cpu;
      s.repeatEdgePixels = false;
      SourceFrame frame;
      frame.frameWidth = 70;
      frame.frameHeight = 41;
      EXPECT_TRUE(RenderBokeh(source.view, out.view, s, frame).complete);
      outputs.push_back(out.bytes);
    }
  }
  // A pre-blur wider than the banded prefilter takes, so that the plane-by-plane pre-blur runs too.
  MorixConstants k = test::KernelFor({.radius = 6.0f, .highlightGain = 0.5f, .lumaThreshold = 0.3f}, 70, 41);
  k.tapsPreX = 5;
  k.tapsPreY = 4;
  k.sigmaPreX = k.sigmaPreY = 2.0f;
  WorkImage result;
  EXPECT_TRUE(RunCpuBokeh(test::MakeNoise(70, 41, 8u, 2.0f), result, k, SourceFrame{}));
  const auto* bytes = reinterpret_cast<const std::byte*>(result.pixels.data());
  outputs.emplace_back(bytes, bytes + result.pixels.size() * sizeof(RgbaF));
  return outputs;
}

TEST(VectorClones, EveryCopyThisMachineRunsGivesTheBaselineBytes) {
  const SetGuard guard;
  ASSERT_TRUE(ForceInstructionSet(InstructionSet::Baseline));
  const std::vector<std::vector<std::byte>> baseline = RenderAll();
  const int ran = test::ForEachInstructionSet([&](InstructionSet set) {
    ASSERT_EQ(ActiveInstructionSet(), set);
    const std::vector<std::vector<std::byte>> got = RenderAll();
    ASSERT_EQ(got.size(), baseline.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i] == baseline[i]) << "frame " << i;
  });
  std::printf("copies run: %d\n", ran);
}

}  // namespace
}  // namespace morix
