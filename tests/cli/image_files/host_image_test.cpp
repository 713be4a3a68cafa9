/*
 * Checks the conversion between float RGBA pixels and the host's byte layout, which puts alpha
 * first and has its own full scale for each depth. Pixels go in through StoreRgba and are examined
 * either as raw bytes or after LoadRgba has brought them back to floats. An image is made from
 * left, top, right and bottom edges, the last two exclusive, and ViewOf describes the same memory
 * without copying it.
 */
#include "tools/image_files/host_image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace morix {
namespace {

TEST(HostImage, StoresAlphaFirstAtEachDepth) {
  const std::vector<float> rgba = {0.25f, 0.5f, 0.75f, 1.0f};
  HostImage bits8 = MakeHostImage({0, 0, 1, 1}, PixelDepth::Bits8);
  StoreRgba(bits8, rgba);
  EXPECT_EQ(std::to_integer<int>(bits8.bytes[0]), 255);
  EXPECT_EQ(std::to_integer<int>(bits8.bytes[1]), 64);  // 63.75 rounds up
  // Blue is the last of the four bytes: 0.75 x 255 = 191.25 rounds down.
  EXPECT_EQ(std::to_integer<int>(bits8.bytes[3]), 191);

  HostImage bits16 = MakeHostImage({0, 0, 1, 1}, PixelDepth::Bits16);
  StoreRgba(bits16, rgba);
  // The image holds plain bytes, so they are copied into words rather than read through a cast
  // pointer, which would break the aliasing rules.
  uint16_t words[4];
  std::memcpy(words, bits16.bytes.data(), sizeof words);
  EXPECT_EQ(words[0], 32768) << "16-bit full scale is 32768";
  EXPECT_EQ(words[2], 16384);
}

struct QuantiseCase {
  const char* name;
  PixelDepth depth;
  float in;
  float out;
};

// The expected values are whole steps divided by full scale: 0.5 x 255 = 127.5 becomes 128, and
// 32768 / 3 = 10922.67 becomes 10923. Only the float depth keeps values outside 0 to 1.
const QuantiseCase kQuantise[] = {
    {"8bit_half_rounds_up", PixelDepth::Bits8, 0.5f, 128.0f / 255.0f},
    {"8bit_clamps_above_one", PixelDepth::Bits8, 1.2f, 1.0f},
    {"8bit_clamps_below_zero", PixelDepth::Bits8, -0.2f, 0.0f},
    {"8bit_nan_is_zero", PixelDepth::Bits8, std::numeric_limits<float>::quiet_NaN(), 0.0f},
    {"16bit_one_third", PixelDepth::Bits16, 1.0f / 3.0f, 10923.0f / 32768.0f},
    {"16bit_clamps_above_one", PixelDepth::Bits16, 1.7f, 1.0f},
    {"float_keeps_bright_values", PixelDepth::Float32, 37.5f, 37.5f},
    {"float_keeps_negative_values", PixelDepth::Float32, -0.25f, -0.25f},
};

TEST(HostImage, RoundTripQuantisesLikeTheHost) {
  for (const QuantiseCase& c : kQuantise) {
    SCOPED_TRACE(c.name);
    HostImage image = MakeHostImage({-2, 3, 0, 4}, c.depth);
    StoreRgba(image, std::vector<float>{c.in, 0, 0, 1, 0, 0, 0, 0});
    const std::vector<float> back = LoadRgba(image);
    ASSERT_EQ(back.size(), 8u);
    EXPECT_EQ(back[0], c.out);
    EXPECT_EQ(back[3], 1.0f);
  }
}

TEST(HostImage, ViewDescribesThePlacement) {
  HostImage image = MakeHostImage({-3, -4, 5, 6}, PixelDepth::Bits16);
  const ImageView view = ViewOf(image);
  EXPECT_EQ(view.width, 8);
  EXPECT_EQ(view.height, 10);
  // 8 pixels x 4 channels x 2 bytes, with no padding between rows.
  EXPECT_EQ(view.rowBytes, 64);
  EXPECT_EQ(view.originX, -3);
  EXPECT_EQ(view.originY, -4);
  EXPECT_EQ(view.data, image.bytes.data());
  EXPECT_EQ(image.bytes.size(), 8u * 10u * 8u);
}

}  // namespace
}  // namespace morix
