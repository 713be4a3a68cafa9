// The picture a header claims, read without the image library, for the readers that take memory by it as
// they open a file.
#include "tools/image_files/header_claim.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/cli/cli_test_support.h"

namespace morix::test {
namespace {

// Neither side of the 40 x 20 case is a multiple of 16, so its 3 x 2 tiles cover 48 x 32 pixels;
// the claim must still be the window of 40 x 20.
void Tiled(OIIO::ImageSpec& spec) {
  spec.tile_width = spec.tile_height = 16;
}
// A 9 x 5 picture placed here spans x from -7 to 1 and y from 30 to 34. The size must come from
// max - min + 1, since max + 1 alone would give 2 x 35.
void Offset(OIIO::ImageSpec& spec) {
  spec.x = -7;
  spec.y = 30;
}

TEST(HeaderClaim, ExrFilesClaimTheirDataWindowAndChannels) {
  const struct {
    const char* name;
    int width, height, channels;
    void (*extra)(OIIO::ImageSpec&);
  } cases[] = {
      {"scanlines", 45, 37, 3, nullptr},
      {"tiles", 40, 20, 4, Tiled},
      {"offset_window", 9, 5, 1, Offset},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WritePicture(dir / "f.exr", c.width, c.height, c.channels, OIIO::TypeDesc::HALF,
                 Pattern(c.width, c.height, c.channels), c.extra);
    const std::optional<OIIO::ImageSpec> claim = ClaimedPicture(dir / "f.exr");
    ASSERT_TRUE(claim);
    EXPECT_EQ(claim->width, c.width);
    EXPECT_EQ(claim->height, c.height);
    EXPECT_EQ(claim->nchannels, c.channels);
  }
}

TEST(HeaderClaim, OtherFilesAndBrokenHeadersClaimNothing) {
  TempDir dir;
  WritePicture(dir / "f.exr", 8, 8, 3, OIIO::TypeDesc::HALF, Pattern(8, 8, 3));
  WritePicture(dir / "f.bmp", 8, 8, 3, OIIO::TypeDesc::UINT8, Pattern(8, 8, 3));  // not run-length coded
  WritePicture(dir / "f.png", 8, 8, 3, OIIO::TypeDesc::UINT8, Pattern(8, 8, 3));
  const std::string exr = ReadFile(dir / "f.exr");
  // Twelve bytes from the start of the name keep "dataWindow", its terminating null and one letter
  // of the type, so the header ends before the window's value.
  std::ofstream(dir / "cut.exr", std::ios::binary) << exr.substr(0, exr.find("dataWindow") + 12);
  for (const char* file : {"f.bmp", "f.png", "cut.exr", "missing.exr"}) {
    SCOPED_TRACE(file);
    EXPECT_FALSE(ClaimedPicture(dir / file));
  }
}

}  // namespace
}  // namespace morix::test
