#include "engine/fast/fast_blur.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/reference/blur_pass.h"
#include "tests/engine/test_images.h"

namespace morix {
namespace {

// The fast post-blur must give BlurAxis's bytes: same sums in the same order. Sizes include one pixel, one
// row, one column, a width that is no multiple of any vector and heights that the blur across rows takes
// in blocks; half-widths include none on either axis and more than the image. Along x, the columns whose taps
// reach past an edge run over a padded copy of their inputs, or one pixel at a time where that copy would be
// too wide: a 700-pixel row with half-width 341 takes the first way with an interior of 18 pixels, with 400
// the second.
TEST(FastBlur, BothAxesEqualBlurAxisBitForBit) {
  struct Size {
    int32_t width, height;
  };
  // Images of 256 rows and more blur two to four rows at once: 300 rows in blocks of 2, 400 in blocks of 3
  // (the last of one row), 515 in blocks of 4 (the last of three).
  const Size sizes[] = {{1, 1}, {23, 1}, {1, 17}, {37, 21}, {5, 300}, {3, 400}, {2, 515}, {700, 2}};
  const uint32_t halfWidths[][2] = {{4, 4}, {0, 3}, {5, 0}, {30, 30}, {0, 0}, {341, 2}, {400, 0}};
  for (const Size size : sizes) {
    for (const auto& hw : halfWidths) {
      SCOPED_TRACE(testing::Message()
                   << size.width << "x" << size.height << " half-widths " << hw[0] << "," << hw[1]);
      const WorkImage input = test::MakeNoise(size.width, size.height, 9u, 50.0f);
      const float sigmaX = 1.3f;
      const float sigmaY = 7.5f;

      WorkImage want(size.width, size.height);
      want.pixels = input.pixels;
      PixelVector scratch;
      BlurAxis(want, hw[0], sigmaX, Axis::X, scratch);
      BlurAxis(want, hw[1], sigmaY, Axis::Y, scratch);

      WorkImage got(size.width, size.height);
      got.pixels = input.pixels;
      std::vector<float> temp(got.pixels.size() * 4, -1.0f);
      BlurRowsIntoFloats(got, hw[0], sigmaX, temp.data());
      BlurFloatsIntoRows(temp.data(), hw[1], sigmaY, got);

      ASSERT_EQ(std::memcmp(got.pixels.data(), want.pixels.data(), got.pixels.size() * sizeof(RgbaF)), 0);
    }
  }
}

}  // namespace
}  // namespace morix
