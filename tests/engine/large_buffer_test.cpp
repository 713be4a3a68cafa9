// The large-block store: frame-sized blocks that a render gives back are handed to the next renders, of the
// same buffers or of somewhat smaller ones, never beyond the larger of the last two renders' working sets,
// never beyond the limit; and a render in reused blocks gives the bytes of a render in fresh ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "engine/api/render_bokeh.h"
#include "engine/runtime/large_buffer.h"
#include "tests/engine/test_images.h"

namespace morix {
namespace {

constexpr size_t kMiB = size_t{1} << 20;

// Starts and ends each test with nothing kept and the default limit.
class KeptBlocks : public testing::Test {
 protected:
  void SetUp() override { ReleaseKeptLargeBlocks(); }
  void TearDown() override {
    SetKeptLargeBlockLimit(previousLimit_);
    ReleaseKeptLargeBlocks();
  }
  size_t previousLimit_ = SetKeptLargeBlockLimit(size_t{1} << 30);
};

TEST_F(KeptBlocks, AGivenBackBlockComesBackForItsSizeAndSomewhatSmallerOnes) {
  void* frame = AllocateLargeBlock(9 * kMiB);
  FreeLargeBlock(frame, 9 * kMiB);
  EXPECT_EQ(KeptLargeBlockBytes(), 10 * kMiB) << "kept at its size in whole huge pages";

  // Any size that rounds to the same huge pages fits it.
  void* again = AllocateLargeBlock(9 * kMiB + 4096);
  EXPECT_EQ(again, frame);
  EXPECT_EQ(KeptLargeBlockBytes(), 0u);
  FreeLargeBlock(again, 9 * kMiB + 4096);

  // A request of at least 4/5 of its size takes it too, and gives it back at its own size.
  void* smaller = AllocateLargeBlock(8 * kMiB);
  EXPECT_EQ(smaller, frame);
  FreeLargeBlock(smaller, 8 * kMiB);
  EXPECT_EQ(KeptLargeBlockBytes(), 10 * kMiB);

  // A smaller request does not: the render before held only this block, so it goes before the new one is
  // made.
  void* other = AllocateLargeBlock(6 * kMiB);
  EXPECT_EQ(KeptLargeBlockBytes(), 0u);
  FreeLargeBlock(other, 6 * kMiB);
  EXPECT_EQ(KeptLargeBlockBytes(), 6 * kMiB);

  // Blocks below the huge-page size go straight back to the system.
  void* small = AllocateLargeBlock(kMiB);
  FreeLargeBlock(small, kMiB);
  EXPECT_EQ(KeptLargeBlockBytes(), 6 * kMiB);
}

// Renders as the store sees them: each asks for its blocks in order, holds them all and gives them back in
// the order `freeOrder` names. Checks at every request that what is kept and what the renders hold stay
// within the largest working set of the current render and the two before it, grown by the fifth of a block
// that a smaller request may leave unused in the block it takes.
class Renders {
 public:
  std::vector<void*> Run(const std::vector<size_t>& mib, const std::vector<size_t>& freeOrder) {
    std::vector<void*> blocks;
    size_t held = 0;
    size_t peak = 0;
    for (size_t m : mib) {
      blocks.push_back(AllocateLargeBlock(m * kMiB));
      held += m * kMiB;
      peak = std::max(peak, held);
      EXPECT_LE(held + KeptLargeBlockBytes(), std::max({peak, peaks_[0], peaks_[1]}) / 4 * 5);
    }
    for (size_t i : freeOrder) FreeLargeBlock(blocks[i], mib[i] * kMiB);
    peaks_[1] = peaks_[0];
    peaks_[0] = peak;
    return blocks;
  }

 private:
  size_t peaks_[2] = {0, 0};
};

// A uniform render (the working image, the planes) and one with depth of field (the working image, the
// sums, a level's store, the result) alternating, as the engine frees them: the sizes both ask for again
// come back every time, the layered render's sums too; a larger frame releases only what its own blocks
// leave no room for, and two renders of the first size leave nothing of it.
TEST_F(KeptBlocks, RendersOfDifferentBuffersReuseEachOthersBlocksWithinTheirWorkingSets) {
  const std::vector<size_t> uniform{34, 60};
  const std::vector<size_t> layered{34, 100, 50, 34};
  const std::vector<size_t> uniformFrees{1, 0};
  const std::vector<size_t> layeredFrees{2, 1, 0, 3};
  Renders renders;
  renders.Run(layered, layeredFrees);
  renders.Run(uniform, uniformFrees);
  const std::vector<void*> kept = renders.Run(layered, layeredFrees);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const std::vector<void*> u = renders.Run(uniform, uniformFrees);
    EXPECT_NE(std::find(kept.begin(), kept.end(), u[0]), kept.end()) << "the working image";
    const std::vector<void*> l = renders.Run(layered, layeredFrees);
    EXPECT_EQ(l[1], kept[1]) << "the sums";
    for (size_t i : {0, 3}) EXPECT_NE(std::find(kept.begin(), kept.end(), l[i]), kept.end()) << i;
  }

  // A larger frame: its first block fits none, and only as much is released as it needs.
  renders.Run({136, 240}, {0, 1});
  EXPECT_EQ(KeptLargeBlockBytes(), (136 + 240) * kMiB);
  renders.Run(uniform, uniformFrees);
  EXPECT_GT(KeptLargeBlockBytes(), (34 + 60) * kMiB);
  renders.Run(uniform, uniformFrees);
  EXPECT_EQ(KeptLargeBlockBytes(), (34 + 60) * kMiB);
}

TEST_F(KeptBlocks, TheLimitBoundsWhatIsKept) {
  SetKeptLargeBlockLimit(10 * kMiB);
  std::vector<void*> blocks;
  for (int i = 0; i < 3; ++i) blocks.push_back(AllocateLargeBlock(4 * kMiB));
  for (void* b : blocks) FreeLargeBlock(b, 4 * kMiB);
  EXPECT_EQ(KeptLargeBlockBytes(), 8 * kMiB) << "the third block would pass the limit";

  EXPECT_EQ(SetKeptLargeBlockLimit(4 * kMiB), 10 * kMiB);
  EXPECT_EQ(KeptLargeBlockBytes(), 4 * kMiB) << "a lowered limit releases at once";

  SetKeptLargeBlockLimit(0);
  EXPECT_EQ(KeptLargeBlockBytes(), 0u);
  void* b = AllocateLargeBlock(4 * kMiB);
  FreeLargeBlock(b, 4 * kMiB);
  EXPECT_EQ(KeptLargeBlockBytes(), 0u) << "a limit of 0 keeps nothing";
}

// 2048 x 128 float pixels: the working image alone is 4 MiB, so it and the planes come from kept blocks.
constexpr int32_t kWidth = 2048;
constexpr int32_t kHeight = 128;

test::HostImage Scene(uint32_t seed) {
  test::HostImage image(kWidth, kHeight, PixelDepth::Float32);
  const WorkImage noise = test::MakeNoise(kWidth, kHeight, seed, 3.0f);
  for (int32_t j = 0; j < kHeight; ++j)
    for (int32_t i = 0; i < kWidth; ++i) image.Set(i, j, noise.At(i, j));
  return image;
}

std::vector<std::byte> Render(const test::HostImage& source) {
  BokehSettings s;
  s.radius = 3.0f;
  s.lumaThreshold = 0.5f;  // the highlight planes too
  s.quality = 0;
  s.processing = ProcessingMode::Cpu;
  SourceFrame frame;
  frame.frameWidth = kWidth;
  frame.frameHeight = kHeight;
  test::HostImage destination(kWidth, kHeight, PixelDepth::Float32);
  EXPECT_TRUE(RenderBokeh(source.view, destination.view, s, frame).complete);
  return destination.bytes;
}

// Reused blocks hold the last render's values where fresh ones hold zeros: a pass that read a pixel before
// writing it would give other bytes here.
TEST_F(KeptBlocks, ARenderInReusedBlocksGivesTheBytesOfOneInFreshBlocks) {
  const test::HostImage first = Scene(7);
  const test::HostImage second = Scene(99);
  const std::vector<std::byte> fresh = Render(first);
  ASSERT_GE(KeptLargeBlockBytes(), 8 * kMiB) << "the render's working image and planes are kept";

  const std::vector<std::byte> other = Render(second);
  EXPECT_NE(other, fresh);
  EXPECT_EQ(Render(first), fresh);
}

}  // namespace
}  // namespace morix
