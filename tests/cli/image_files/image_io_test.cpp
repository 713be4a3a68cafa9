/*
 * Checks two decisions made from a picture's description alone, with no file read: which source
 * channel feeds each of red, green, blue and alpha, and at which depth the engine works. The specs
 * are built in memory, with the special channel indices set from the names.
 */
#include "tools/image_files/image_io.h"

#include <gtest/gtest.h>

namespace morix {
namespace {

// The constructor marks the fourth channel as alpha by default, so both indices are cleared first;
// otherwise Z, X, Y, W would carry an alpha that no name declares.
OIIO::ImageSpec SpecWith(std::vector<std::string> names) {
  OIIO::ImageSpec spec(2, 2, int(names.size()), OIIO::TypeDesc::FLOAT);
  spec.channelnames = names;
  spec.alpha_channel = -1;
  spec.z_channel = -1;
  for (int c = 0; c < int(names.size()); ++c) {
    if (names[c] == "A") spec.alpha_channel = c;
    if (names[c] == "Z") spec.z_channel = c;
  }
  return spec;
}

// Each expected entry is the source index for red, green, blue and alpha in turn, with -1 for no
// alpha. A single grey channel is repeated, giving 0, 0, 0.
TEST(ImageIo, ChannelsMapToRedGreenBlueAlpha) {
  const struct {
    const char* name;
    std::vector<std::string> channels;
    ChannelMap expected;
  } cases[] = {
      {"rgba", {"R", "G", "B", "A"}, {0, 1, 2, 3}},
      {"rgb", {"R", "G", "B"}, {0, 1, 2, -1}},
      {"alpha_first", {"A", "B", "G", "R"}, {3, 2, 1, 0}},
      {"grey", {"Y"}, {0, 0, 0, -1}},
      {"grey_alpha", {"Y", "A"}, {0, 0, 0, 1}},
      {"depth_skipped", {"Z", "X", "Y", "W"}, {1, 2, 3, -1}},
      {"unnamed_colour", {"c0", "c1", "c2", "A"}, {0, 1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MapChannels(SpecWith(c.channels)), c.expected);
  }
}

TEST(ImageIo, EngineDepthFollowsTheChannelType) {
  EXPECT_EQ(DepthForFormat(OIIO::TypeDesc::UINT8), PixelDepth::Bits8);
  EXPECT_EQ(DepthForFormat(OIIO::TypeDesc::UINT16), PixelDepth::Bits16);
  EXPECT_EQ(DepthForFormat(OIIO::TypeDesc::HALF), PixelDepth::Float32);
  EXPECT_EQ(DepthForFormat(OIIO::TypeDesc::FLOAT), PixelDepth::Float32);
  EXPECT_EQ(DepthForFormat(OIIO::TypeDesc::UINT32), PixelDepth::Float32);
}

}  // namespace
}  // namespace morix
