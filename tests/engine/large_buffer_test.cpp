// The large-block store: frame-sized blocks that a render gives back are handed to the next render of the
// same size, never two frame sizes' worth at once, never beyond the limit; and a render in reused blocks
// gives the bytes of a render in fresh ones.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "engine/large_buffer.h"
#include "engine/render_bokeh.h"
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

TEST_F(KeptBlocks, AGivenBackBlockComesBackForItsSizeOnly) {
  void* frame = AllocateLargeBlock(9 * kMiB);
  FreeLargeBlock(frame, 9 * kMiB);
  EXPECT_EQ(KeptLargeBlockBytes(), 10 * kMiB) << "kept at its size in whole huge pages";

  // Any size that rounds to the same huge pages fits it.
  void* again = AllocateLargeBlock(9 * kMiB + 4096);
  EXPECT_EQ(again, frame);
  EXPECT_EQ(KeptLargeBlockBytes(), 0u);
  FreeLargeBlock(again, 9 * kMiB + 4096);

  // Another size releases every kept block before allocating: two frame sizes are never held at once.
  void* other = AllocateLargeBlock(6 * kMiB);
  EXPECT_EQ(KeptLargeBlockBytes(), 0u);
  FreeLargeBlock(other, 6 * kMiB);
  EXPECT_EQ(KeptLargeBlockBytes(), 6 * kMiB);

  // Blocks below the huge-page size go straight back to the system.
  void* small = AllocateLargeBlock(kMiB);
  FreeLargeBlock(small, kMiB);
  EXPECT_EQ(KeptLargeBlockBytes(), 6 * kMiB);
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
