#include <gtest/gtest.h>
#include <algorithm>

#include <cstring>
#include <type_traits>
#include <utility>

#include "engine/api/image_types.h"
#include "engine/api/render_settings.h"
#include "engine/runtime/work_image.h"

namespace morix {
namespace {

TEST(IntRect, EmptyWhenEitherSideBelowOne) {
  EXPECT_TRUE((IntRect{0, 0, 0, 10}.Empty()));
  EXPECT_TRUE((IntRect{0, 0, 10, 0}.Empty()));
  EXPECT_TRUE((IntRect{5, 5, 4, 9}.Empty()));
  EXPECT_FALSE((IntRect{-3, -3, -2, -2}.Empty()));
}

TEST(WorkImage, NewImageIsTransparentBlack) {
  const WorkImage image(3, 2);
  ASSERT_EQ(image.pixels.size(), 6u);
  for (const RgbaF& p : image.pixels) EXPECT_EQ(p, RgbaF{});
  EXPECT_EQ(&image.At(1, 1), &image.pixels[4]);
}

// The storage skips clearing for images made to be overwritten; a plain new image must still be cleared,
// also when it lands in memory that a previous image left dirty, small or frame-sized (huge-page blocks).
TEST(WorkImage, ClearedEvenOnReusedMemory) {
  for (auto [w, h] : {std::pair{3, 2}, {1200, 1000}}) {
    SCOPED_TRACE(w);
    {
      WorkImage dirty(w, h, WorkImage::kUnwritten);
      ASSERT_EQ(dirty.pixels.size(), static_cast<size_t>(w) * static_cast<size_t>(h));
      for (RgbaF& p : dirty.pixels) p = {7.0f, 7.0f, 7.0f, 7.0f};
    }
    const WorkImage image(w, h);
    ASSERT_EQ(image.pixels.size(), static_cast<size_t>(w) * static_cast<size_t>(h));
    EXPECT_TRUE(
        std::all_of(image.pixels.begin(), image.pixels.end(), [](const RgbaF& p) { return p == RgbaF{}; }));
    // Frame-sized blocks are cache-line aligned at least, which the vector kernels' loads rely on for speed.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(image.pixels.data()) % 64, 0u);
  }
}

TEST(WorkImage, ZeroSidedImagesHoldNoPixels) {
  for (auto [w, h] : {std::pair{0, 0}, {5, 0}, {0, 5}}) {
    const WorkImage image(w, h);
    EXPECT_TRUE(image.pixels.empty());
    EXPECT_EQ(image.width, w);
    EXPECT_EQ(image.height, h);
  }
}

TEST(WorkImage, MoveLeavesSourceEmpty) {
  static_assert(!std::is_copy_constructible_v<WorkImage>);
  WorkImage a(4, 4);
  a.At(3, 3).a = 1.0f;
  const RgbaF* data = a.pixels.data();
  WorkImage b(std::move(a));
  EXPECT_EQ(b.pixels.data(), data);  // moved, not copied
  EXPECT_EQ(a.width, 0);             // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(a.pixels.empty());     // NOLINT(bugprone-use-after-move)
  WorkImage c;
  c = std::move(b);
  EXPECT_EQ(c.At(3, 3).a, 1.0f);
  EXPECT_EQ(b.height, 0);  // NOLINT(bugprone-use-after-move)
}

TEST(WorkImage, IndexUsesSixtyFourBits) {
  // 50000 x 50000 exceeds 2^31; the offset of the last pixel must not wrap.
  EXPECT_EQ(WorkImage::Index(49999, 49999, 50000), int64_t{49999} * 50000 + 49999);
}

}  // namespace
}  // namespace morix
