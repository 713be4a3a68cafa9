// Writes the generated seeds of the image and map cases into <folder>/image and <folder>/map: a small
// picture in each format and encoding the renderer is tested with (EXR scanlines and tiles, TIFF strips
// and tiles with each compression, PNG, JPEG, BMP, Targa), whole and damaged three ways (cut in half, a
// run of bytes zeroed, bits flipped). Each seed is the case's choice byte followed by the file. Run by the
// build, so the repository keeps no copy. Usage: fuzz_make_seeds FOLDER

#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_file.h"

namespace morix::fuzz {
namespace {

// Several strips and tiles, the last of each cut short.
constexpr int kWidth = 40;
constexpr int kHeight = 28;

struct Encoding {
  const char* name;
  const char* extension;
  OIIO::TypeDesc type;
  const char* compression;  // nullptr: the format's own
  int tile = 0;             // tile size; 0: scanlines or strips
};

const Encoding kEncodings[] = {
    {"exr_scanlines_zip", "exr", OIIO::TypeDesc::HALF, "zip"},
    {"exr_scanlines_none", "exr", OIIO::TypeDesc::FLOAT, "none"},
    {"exr_tiles_piz", "exr", OIIO::TypeDesc::HALF, "piz", 16},
    {"tiff_strips_none", "tif", OIIO::TypeDesc::UINT16, "none"},
    {"tiff_strips_lzw", "tif", OIIO::TypeDesc::UINT16, "lzw"},
    {"tiff_strips_zip", "tif", OIIO::TypeDesc::UINT16, "zip"},
    {"tiff_strips_zip_8bit", "tif", OIIO::TypeDesc::UINT8, "zip"},
    {"tiff_strips_packbits", "tif", OIIO::TypeDesc::UINT16, "packbits"},
    {"tiff_tiles_none", "tif", OIIO::TypeDesc::UINT8, "none", 16},
    {"tiff_tiles_lzw", "tif", OIIO::TypeDesc::UINT8, "lzw", 16},
    {"tiff_tiles_zip", "tif", OIIO::TypeDesc::UINT8, "zip", 16},
    {"tiff_tiles_packbits", "tif", OIIO::TypeDesc::UINT8, "packbits", 16},
    {"png", "png", OIIO::TypeDesc::UINT8, nullptr},
    {"png_16bit", "png", OIIO::TypeDesc::UINT16, nullptr},
    {"jpeg", "jpg", OIIO::TypeDesc::UINT8, nullptr},
    {"bmp", "bmp", OIIO::TypeDesc::UINT8, nullptr},
    {"targa", "tga", OIIO::TypeDesc::UINT8, nullptr},
};

// A picture with edges and flat parts, so that every coder has runs and changes to code.
std::vector<float> Picture(int channels) {
  std::vector<float> pixels(size_t(kWidth) * kHeight * size_t(channels));
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      for (int c = 0; c < channels; ++c) {
        const bool square = ((x / 8) + (y / 8) + c) % 2 == 0;
        pixels[(size_t(y) * kWidth + x) * channels + c] =
            square ? 0.25f + 0.02f * float((x * 7 + y * 3) % 11) : 0.9f;
      }
    }
  }
  return pixels;
}

std::string Encode(const Encoding& e, const std::string& scratch) {
  const std::string path = scratch + "/seed." + e.extension;
  OIIO::ImageSpec spec(kWidth, kHeight, 3, e.type);
  if (e.compression != nullptr) spec.attribute("compression", e.compression);
  if (e.tile > 0) spec.tile_width = spec.tile_height = e.tile;
  if (std::string(e.extension) == "tif") spec.attribute("tiff:RowsPerStrip", 8);
  const std::vector<float> pixels = Picture(3);
  const std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(path);
  if (!out || !out->open(path, spec) || !out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()) ||
      !out->close()) {
    std::fprintf(stderr, "fuzz_make_seeds: cannot write %s: %s\n", path.c_str(), OIIO::geterror().c_str());
    std::exit(1);
  }
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The damaged copies, as the command-line tests make them: the first half; the bytes from 40 % to 60 %
// zeroed; one bit of every 61st byte from 25 % to 75 % flipped.
std::vector<std::pair<std::string, std::string>> Variants(const std::string& bytes) {
  const size_t n = bytes.size();
  std::string zeroed = bytes;
  for (size_t i = n * 2 / 5; i < n * 3 / 5; ++i) zeroed[i] = '\0';
  std::string flipped = bytes;
  for (size_t i = n / 4; i < n * 3 / 4; i += 61) flipped[i] = char(flipped[i] ^ 0x10);
  return {{"whole", bytes}, {"cut", bytes.substr(0, n / 2)}, {"zeroed", zeroed}, {"flipped", flipped}};
}

void WriteSeed(const std::filesystem::path& file, uint8_t choice, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary);
  out.put(char(choice));
  out << bytes;
  if (!out) {
    std::fprintf(stderr, "fuzz_make_seeds: cannot write %s\n", file.c_str());
    std::exit(1);
  }
}

}  // namespace
}  // namespace morix::fuzz

int main(int argc, char** argv) {
  using namespace morix::fuzz;
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_make_seeds FOLDER\n");
    return 2;
  }
  // The same files on every machine and under every sanitizer: the writers on this thread alone.
  OIIO::attribute("threads", 1);
  OIIO::attribute("exr_threads", 0);
  const std::filesystem::path folder = argv[1];
  std::filesystem::remove_all(folder);
  for (const char* kind : {"image", "map"}) std::filesystem::create_directories(folder / kind);
  const std::string scratch = (folder / "scratch").string();
  std::filesystem::create_directories(scratch);
  for (const Encoding& e : kEncodings) {
    const auto index = static_cast<uint8_t>(ExtensionIndex(e.extension));
    for (const auto& [damage, bytes] : Variants(Encode(e, scratch))) {
      const std::string name = std::string(e.name) + "_" + damage;
      WriteSeed(folder / "image" / name, index, bytes);
      // Maps as blur maps, and the whole ones as depth maps too (bit 0x40 of the choice).
      WriteSeed(folder / "map" / name, index, bytes);
      if (damage == "whole") WriteSeed(folder / "map" / (name + "_depth"), uint8_t(index | 0x40), bytes);
    }
  }
  std::filesystem::remove_all(scratch);
  return 0;
}
