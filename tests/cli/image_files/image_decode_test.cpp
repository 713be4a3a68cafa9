// The guarded decoding of undamaged files gives the pixels the image library's own read gives: the rows of
// deflate strips one by one, the tiles on one thread, PNG after its check, with straight alpha
// premultiplied or kept as the reader is asked.
#include "tools/image_files/image_decode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/cli/cli_test_support.h"

namespace morix::test {
namespace {

struct Layout {
  const char* name;
  const char* file;
  OIIO::TypeDesc::BASETYPE type;
  const char* compression;
  int tile;          // 0: strips or scanlines
  int rowsPerStrip;  // TIFF strips only
};

const Layout kLayouts[] = {
    {"tiff_zip_strips_16bit", "f.tif", OIIO::TypeDesc::UINT16, "zip", 0, 8},
    {"tiff_zip_strips_8bit_one_strip", "f.tif", OIIO::TypeDesc::UINT8, "zip", 0, 64},
    {"tiff_zip_tiles_8bit", "f.tif", OIIO::TypeDesc::UINT8, "zip", 16, 0},
    {"tiff_lzw_strips_16bit", "f.tif", OIIO::TypeDesc::UINT16, "lzw", 0, 8},
    {"png_16bit", "f.png", OIIO::TypeDesc::UINT16, nullptr, 0, 0},
    {"exr_zip", "f.exr", OIIO::TypeDesc::HALF, "zip", 0, 0},
};

std::vector<float> LibraryRead(const std::string& path, const OIIO::ImageSpec& config) {
  std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open(path, &config);
  EXPECT_TRUE(in) << OIIO::geterror();
  if (!in) return {};
  const OIIO::ImageSpec& spec = in->spec();
  std::vector<float> pixels(size_t(spec.width) * size_t(spec.height) * size_t(spec.nchannels));
  EXPECT_TRUE(in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, pixels.data()))
      << in->geterror();
  return pixels;
}

TEST(ImageDecode, UndamagedFilesDecodeAsTheLibraryReadsThem) {
  constexpr int kW = 45, kH = 37;  // strips and tiles cut short at the edges
  for (const Layout& layout : kLayouts) {
    for (const bool straight : {false, true}) {
      SCOPED_TRACE(std::string(layout.name) + (straight ? " kept straight" : " premultiplied"));
      TempDir dir;
      const std::string path = dir / layout.file;
      {  // alpha below 1, so that premultiplying changes the colour
        OIIO::ImageSpec spec(kW, kH, 4, layout.type);
        spec.alpha_channel = 3;
        if (layout.compression != nullptr) spec.attribute("compression", layout.compression);
        if (layout.tile > 0) spec.tile_width = spec.tile_height = layout.tile;
        if (layout.rowsPerStrip > 0) spec.attribute("tiff:RowsPerStrip", layout.rowsPerStrip);
        const std::vector<float> pixels = Pattern(kW, kH, 4);
        const std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(path);
        ASSERT_TRUE(out && out->open(path, spec) && out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()) &&
                    out->close());
      }
      OIIO::ImageSpec config;
      if (straight) config.attribute("oiio:UnassociatedAlpha", 1);
      const std::vector<float> expected = LibraryRead(path, config);
      const std::unique_ptr<OIIO::ImageInput> in = OpenImageFile(path, &config);
      std::vector<float> got(expected.size(), -1.0f);
      EXPECT_EQ(DecodePixels(*in, got.data()), "");
      EXPECT_EQ(got, expected);
    }
  }
}

}  // namespace
}  // namespace morix::test
