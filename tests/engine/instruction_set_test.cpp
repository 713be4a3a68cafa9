// The one choice of instruction set: which sets this build and processor run, forcing one, and what each
// renders. Every build renders the same bytes on a given set, natively and cross-built for Windows (run
// under Wine on the same processor): the stored digests below are the Linux build's.
//
// MORIX_EXPECT_INSTRUCTION_SETS (a comma-separated list of set names, which the test scripts read off the
// processor) names the sets that must be supported here, so that a build that lost its wide code fails
// instead of quietly running the baseline.

#include "engine/fast/instruction_set.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/api/render_bokeh.h"
#include "tests/engine/each_instruction_set.h"
#include "tests/engine/test_images.h"

namespace morix {
namespace {

using test::HostImage;

struct SetGuard {
  ~SetGuard() { ResetInstructionSet(); }
};

std::vector<std::string> ExpectedSets() {
  std::vector<std::string> names;
  const char* list = std::getenv("MORIX_EXPECT_INSTRUCTION_SETS");
  if (list == nullptr) return names;
  std::string text = list;
  for (size_t start = 0; start < text.size();) {
    const size_t comma = std::min(text.find(',', start), text.size());
    if (comma > start) names.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return names;
}

TEST(InstructionSets, EveryExpectedSetIsSupported) {
  const std::vector<std::string> expected = ExpectedSets();
  std::printf("expected here: %s\n", expected.empty() ? "(MORIX_EXPECT_INSTRUCTION_SETS unset: baseline only)"
                                                      : std::getenv("MORIX_EXPECT_INSTRUCTION_SETS"));
  EXPECT_TRUE(InstructionSetSupported(InstructionSet::Baseline));
  for (const std::string& name : expected) {
    bool known = false;
    for (InstructionSet set : kInstructionSets) {
      if (name != InstructionSetName(set)) continue;
      known = true;
      EXPECT_TRUE(InstructionSetCompiled(set)) << name << " is not in this build";
      EXPECT_TRUE(InstructionSetSupported(set)) << name << " is not run here";
    }
    EXPECT_TRUE(known) << "no instruction set is called " << name;
  }
}

TEST(InstructionSets, UnsupportedSetsAreRefusedAndTheWidestIsTheDefault) {
  const SetGuard guard;
  InstructionSet widest = InstructionSet::Baseline;
  for (InstructionSet set : kInstructionSets) {
    if (InstructionSetSupported(set)) widest = set;
  }
  EXPECT_EQ(ActiveInstructionSet(), widest);
  for (InstructionSet set : kInstructionSets) {
    const bool supported = InstructionSetSupported(set);
    EXPECT_EQ(ForceInstructionSet(set), supported) << InstructionSetName(set);
    EXPECT_EQ(ActiveInstructionSet() == set, supported) << InstructionSetName(set);
  }
  ResetInstructionSet();
  EXPECT_EQ(ActiveInstructionSet(), widest);
}

uint64_t Fnv1a(const std::vector<std::byte>& bytes) {
  uint64_t h = 14695981039346656037ull;
  for (std::byte b : bytes) {
    h ^= static_cast<uint8_t>(b);
    h *= 1099511628211ull;
  }
  return h;
}

// Frames of the whole render that reach every fast loop: float and 8-bit, with and without the highlight
// mask, light spilling past the edges, on noise with highlights above 1 and partly transparent pixels.
std::vector<uint64_t> RenderDigests() {
  std::vector<uint64_t> digests;
  const WorkImage noise = test::MakeNoise(90, 61, 21u, 4.0f);
  for (PixelDepth depth : {PixelDepth::Bits8, PixelDepth::Float32}) {
    for (float threshold : {0.0f, 0.35f}) {
      HostImage source(90, 61, depth);
      for (int32_t j = 0; j < 61; ++j)
        for (int32_t i = 0; i < 90; ++i) source.Set(i, j, noise.At(i, j));
      HostImage out(90, 61, depth);
      BokehSettings s{.radius = 11.0f,
                      .aspect = 1.1f,
                      .chromaOffset = 12.0f,
                      .highlightGain = 1.5f,
                      .lumaThreshold = threshold,
                      .quality = 1,
                      .rotation = 10.0f,
                      .jitter = 0.3f};
      s.mix = 0.8f;
      s.processing = ProcessingMode::Cpu;
      s.repeatEdgePixels = false;
      SourceFrame frame;
      frame.frameWidth = 90;
      frame.frameHeight = 61;
      EXPECT_TRUE(RenderBokeh(source.view, out.view, s, frame).complete);
      digests.push_back(Fnv1a(out.bytes));
    }
  }
  return digests;
}

struct StoredDigests {
  InstructionSet set;
  uint64_t digests[4];
};

// The Linux build's renders, one row per set in the sets' order: 8-bit and float, each without and with the
// mask. The 8-bit frames round away the sets' differences; the float ones keep them (the wide kernels fuse
// multiply-adds).
constexpr StoredDigests kStored[] = {
    {InstructionSet::Baseline,
     {0x4d1b4a1f38bee2ec, 0x878437258f62c102, 0xe66be7f2d2ff9267, 0x96f11aeb1bb950a1}},
    {InstructionSet::Avx2, {0x4d1b4a1f38bee2ec, 0x878437258f62c102, 0x020052a125b526aa, 0x0fb5aeb414e9dce4}},
    {InstructionSet::Avx512,
     {0x4d1b4a1f38bee2ec, 0x878437258f62c102, 0x161873e9d0ce7dfe, 0xb61d0785860c11fa}},
};

TEST(InstructionSets, EverySetRendersTheLinuxBuildsBytes) {
  const int ran = test::ForEachInstructionSet([](InstructionSet set) {
    const StoredDigests& stored = kStored[static_cast<size_t>(set)];
    ASSERT_EQ(stored.set, set);
    const std::vector<uint64_t> got = RenderDigests();
    ASSERT_EQ(got.size(), std::size(stored.digests));
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i], stored.digests[i]) << "frame " << i << ": 0x" << std::hex << got[i];
    }
  });
  std::printf("sets rendered: %d\n", ran);
}

}  // namespace
}  // namespace morix
