// Damaged files of every format the renderer is tested with, as the input and as a map: each is refused
// with exit code 1 and one line naming it (never a signal, never a line of a format library's own), or,
// where the damage lies in pixel bytes that the format stores as they are, read as the picture it now holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/cli/cli_test_support.h"

namespace morix::test {
namespace {

// The limit of the endless-input cases: far beyond any decode here.
constexpr int kSeconds = 60;

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Pixels that no compression shrinks much, so that every damage lands in coded pixel data rather than in
// a header of a few bytes. Deterministic.
std::vector<float> Noise(int width, int height, int channels) {
  std::vector<float> pixels(size_t(width) * size_t(height) * size_t(channels));
  uint32_t state = 12345;
  for (float& v : pixels) {
    state = state * 1664525u + 1013904223u;
    v = float(state >> 8) / float(1u << 24);
  }
  return pixels;
}

// WritePicture with the image library's own threads held to this one: its parallel deflate of a large
// TIFF costs the thread sanitizer minutes of race checks inside the library, whose reports are suppressed.
void WriteLargePicture(const std::string& path, int width, int height, void (*encoding)(OIIO::ImageSpec&)) {
  int threads = 0;
  OIIO::getattribute("threads", threads);
  OIIO::attribute("threads", 1);
  WritePicture(path, width, height, 3, OIIO::TypeDesc::UINT16, Pattern(width, height, 3), encoding);
  OIIO::attribute("threads", threads);
}

enum class Damage { Cut, Zeroed, Flipped };

// Cut: the first half of the file. Zeroed: the bytes from 40 % to 60 % of the file set to zero. Flipped:
// one bit of every 61st byte from 25 % to 75 % of the file.
std::string Damaged(std::string bytes, Damage damage) {
  const size_t n = bytes.size();
  switch (damage) {
    case Damage::Cut:
      bytes.resize(n / 2);
      break;
    case Damage::Zeroed:
      for (size_t i = n * 2 / 5; i < n * 3 / 5; ++i) bytes[i] = '\0';
      break;
    case Damage::Flipped:
      for (size_t i = n / 4; i < n * 3 / 4; i += 61) bytes[i] = char(bytes[i] ^ 0x10);
      break;
  }
  return bytes;
}

const char* NameOf(Damage damage) {
  return damage == Damage::Cut ? "cut" : damage == Damage::Zeroed ? "zeroed" : "flipped";
}

// A fixed date, where the writer would stamp the time of writing: the same bytes on every run.
void Stamped(OIIO::ImageSpec& spec) {
  spec.attribute("DateTime", "2000:01:01 00:00:00");
}
void ExrZip(OIIO::ImageSpec& spec) {
  Stamped(spec);
  spec.attribute("compression", "zip");
}
void ExrTiledPiz(OIIO::ImageSpec& spec) {
  Stamped(spec);
  spec.tile_width = spec.tile_height = 32;
  spec.attribute("compression", "piz");
}
void Strips(OIIO::ImageSpec& spec, const char* compression) {
  Stamped(spec);
  spec.attribute("compression", compression);
  spec.attribute("tiff:RowsPerStrip", 16);
}
void Tiles(OIIO::ImageSpec& spec, const char* compression) {
  Stamped(spec);
  spec.tile_width = spec.tile_height = 32;
  spec.attribute("compression", compression);
}
void StripsNone(OIIO::ImageSpec& spec) {
  Strips(spec, "none");
}
void StripsLzw(OIIO::ImageSpec& spec) {
  Strips(spec, "lzw");
}
void StripsZip(OIIO::ImageSpec& spec) {
  Strips(spec, "zip");
}
void StripsPackbits(OIIO::ImageSpec& spec) {
  Strips(spec, "packbits");
}
void TilesNone(OIIO::ImageSpec& spec) {
  Tiles(spec, "none");
}
void TilesLzw(OIIO::ImageSpec& spec) {
  Tiles(spec, "lzw");
}
void TilesZip(OIIO::ImageSpec& spec) {
  Tiles(spec, "zip");
}
void TilesPackbits(OIIO::ImageSpec& spec) {
  Tiles(spec, "packbits");
}

struct Format {
  const char* name;
  const char* file;
  OIIO::TypeDesc::BASETYPE type;
  void (*encoding)(OIIO::ImageSpec&);
  // The exit code of each damage, cut, zeroed and flipped: 0 where the reader takes the damaged file as
  // whole (pixel bytes stored as they are, or coded data that carries no check), and it reads as the
  // picture it now holds.
  int exitCodes[3];
};

const Format kFormats[] = {
    {"exr_scanlines_zip", "f.exr", OIIO::TypeDesc::HALF, ExrZip, {1, 1, 1}},
    {"exr_tiles_piz", "f.exr", OIIO::TypeDesc::HALF, ExrTiledPiz, {1, 1, 1}},
    {"tiff_strips_uncompressed", "f.tif", OIIO::TypeDesc::UINT16, StripsNone, {1, 0, 0}},
    {"tiff_strips_lzw", "f.tif", OIIO::TypeDesc::UINT16, StripsLzw, {1, 1, 1}},
    {"tiff_strips_zip", "f.tif", OIIO::TypeDesc::UINT16, StripsZip, {1, 1, 1}},
    {"tiff_strips_packbits", "f.tif", OIIO::TypeDesc::UINT16, StripsPackbits, {1, 1, 0}},
    {"tiff_tiles_uncompressed", "f.tif", OIIO::TypeDesc::UINT8, TilesNone, {1, 0, 0}},
    {"tiff_tiles_lzw", "f.tif", OIIO::TypeDesc::UINT8, TilesLzw, {1, 1, 1}},
    {"tiff_tiles_zip", "f.tif", OIIO::TypeDesc::UINT8, TilesZip, {1, 1, 1}},
    {"tiff_tiles_packbits", "f.tif", OIIO::TypeDesc::UINT8, TilesPackbits, {1, 1, 0}},
    {"png", "f.png", OIIO::TypeDesc::UINT8, nullptr, {1, 1, 1}},
    {"jpeg", "f.jpg", OIIO::TypeDesc::UINT8, nullptr, {1, 0, 0}},
    {"bmp", "f.bmp", OIIO::TypeDesc::UINT8, nullptr, {1, 0, 0}},
    {"targa", "f.tga", OIIO::TypeDesc::UINT8, nullptr, {1, 0, 0}},
};

constexpr int kWidth = 96;
constexpr int kHeight = 72;  // four and a half strips, two and a quarter rows of tiles

// One line on standard error naming `file`, nothing on standard output.
void ExpectOneLineNaming(const RunResult& run, const std::string& file) {
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("morix: " + file + ": cannot read: ", 0), 0u) << run.err;
  EXPECT_EQ(CountOf(run.err, "\n"), 1) << "one line: " << run.err;
  EXPECT_TRUE(!run.err.empty() && run.err.back() == '\n') << run.err;
}

TEST(DamagedInput, EachFormatAndDamageFailsWithOneLineOrReadsAsAPicture) {
  for (const Format& format : kFormats) {
    TempDir dir;
    WritePicture(dir / format.file, kWidth, kHeight, 3, format.type, Noise(kWidth, kHeight, 3),
                 format.encoding);
    WritePicture(dir / "plain.png", kWidth, kHeight, 3, OIIO::TypeDesc::UINT8, Pattern(kWidth, kHeight, 3));
    const std::string whole = ReadFile(dir / format.file);
    for (const Damage damage : {Damage::Cut, Damage::Zeroed, Damage::Flipped}) {
      const int expected = format.exitCodes[int(damage)];
      const std::string file = dir / (std::string(NameOf(damage)) + "_" + format.file);
      WriteBytes(file, Damaged(whole, damage));
      // Many decoding threads, as on a large machine, whatever this one has.
      const std::vector<std::vector<std::string>> runs = {
          {"render", file, dir / "out.exr", "--radius", "2", "--cpu", "--threads", "16"},
          {"render", dir / "plain.png", dir / "out.exr", "--radius", "2", "--cpu", "--threads", "16",
           "--blur-map", file},
      };
      for (const auto& args : runs) {
        SCOPED_TRACE(std::string(format.name) + " " + NameOf(damage) + (args.size() > 8 ? " as a map" : ""));
        std::filesystem::remove(dir / "out.exr");
        const RunResult run = RunMorixWithin(args, kSeconds);
        ASSERT_EQ(run.exitCode, expected) << run.err;
        if (expected == 1) {
          ExpectOneLineNaming(run, file);
          EXPECT_FALSE(std::filesystem::exists(dir / "out.exr"));
        } else {
          EXPECT_EQ(run.err, "");
        }
      }
    }
  }
}

// Deflate strips of a 16-bit TIFF are inflated on the image library's threads; with a cut file the read
// used to end on the rows after the last whole strip while those threads still inflated into freed
// memory, a crash on machines with many cores.
TEST(DamagedInput, ACutDeflateTiffFailsWithOneLineAtAnyThreadCount) {
  TempDir dir;
  constexpr int kW = 1024, kH = 1000;  // 31 strips of 32 rows and 8 rows after them
  WriteLargePicture(dir / "cut.tif", kW, kH, StripsZip);
  WriteBytes(dir / "cut.tif", Damaged(ReadFile(dir / "cut.tif"), Damage::Cut));
  // A map covers the input's window: a small input has the whole map decoded, at little cost.
  WritePicture(dir / "plain.png", 8, 8, 3, OIIO::TypeDesc::UINT8, Pattern(8, 8, 3));
  for (const std::vector<std::string>& threads :
       {std::vector<std::string>{}, {"--threads", "1"}, {"--threads", "64"}}) {
    for (const bool asMap : {false, true}) {
      SCOPED_TRACE((threads.empty() ? std::string("the machine's threads") : threads[1]) +
                   (asMap ? " as a map" : ""));
      std::vector<std::string> args = {"render", asMap ? dir / "plain.png" : dir / "cut.tif",
                                       dir / "out.exr"};
      if (asMap) args.insert(args.end(), {"--blur-map", dir / "cut.tif"});
      args.insert(args.end(), threads.begin(), threads.end());
      const RunResult run = RunMorixWithin(args, kSeconds);
      ASSERT_EQ(run.exitCode, 1) << run.err;
      ExpectOneLineNaming(run, dir / "cut.tif");
    }
  }
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"cut.tif", "plain.png"}));
}

// The PNG library prints the reason of a failed read itself, unless it is kept from doing so.
TEST(DamagedInput, ACutPngIsOurOneLineAsInputAndAsMap) {
  TempDir dir;
  WritePicture(dir / "cut.png", kWidth, kHeight, 3, OIIO::TypeDesc::UINT8, Noise(kWidth, kHeight, 3));
  WriteBytes(dir / "cut.png", Damaged(ReadFile(dir / "cut.png"), Damage::Cut));
  WritePicture(dir / "plain.png", kWidth, kHeight, 3, OIIO::TypeDesc::UINT8, Pattern(kWidth, kHeight, 3));
  const RunResult input = RunMorix({"render", dir / "cut.png", dir / "out.exr"});
  EXPECT_EQ(input.exitCode, 1);
  ExpectOneLineNaming(input, dir / "cut.png");
  const RunResult map =
      RunMorix({"render", dir / "plain.png", dir / "out.exr", "--blur-map", dir / "cut.png"});
  EXPECT_EQ(map.exitCode, 1);
  ExpectOneLineNaming(map, dir / "cut.png");
  // Named as another format, the file still reaches the PNG reader, which knows it by its first bytes.
  std::filesystem::rename(dir / "cut.png", dir / "cut.exr");
  const RunResult renamed = RunMorix({"render", dir / "cut.exr", dir / "out.exr"});
  EXPECT_EQ(renamed.exitCode, 1);
  ExpectOneLineNaming(renamed, dir / "cut.exr");
}

// A damaged map header may claim any size; the whole map would be decoded, so one that cannot fit in the
// machine is refused before its memory is taken, naming the map.
TEST(DamagedInput, AMapHeaderClaimingMoreThanTheMachineHasIsRefusedNamingTheMap) {
  TempDir dir;
  WritePicture(dir / "map.exr", 8, 8, 1, OIIO::TypeDesc::HALF, Flat(8, 8, {0.5f}),
               [](OIIO::ImageSpec& spec) { spec.attribute("compression", "none"); });
  std::string bytes = ReadFile(dir / "map.exr");
  constexpr int32_t kSide = 300000;  // 360 GB of float pixels
  for (const std::string name : {"dataWindow", "displayWindow"}) {
    const std::string key = name + std::string("\0box2i\0", 7);
    const size_t at = bytes.find(key);
    ASSERT_NE(at, std::string::npos) << name;
    const int32_t box[4] = {0, 0, kSide - 1, kSide - 1};  // little-endian, as the file is
    std::memcpy(&bytes[at + key.size() + 4], box, sizeof box);
  }
  bytes.append(size_t(kSide) * 8, '\0');  // room for the claimed offset table, so that the reader opens it
  WriteBytes(dir / "map.exr", bytes);
  WritePicture(dir / "in.png", 8, 8, 3, OIIO::TypeDesc::UINT8, Pattern(8, 8, 3));
  const RunResult run =
      RunMorixWithin({"render", dir / "in.png", dir / "out.exr", "--blur-map", dir / "map.exr"}, kSeconds);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err.rfind("morix: " + dir / "map.exr" + ": too large to read: ", 0), 0u) << run.err;
  EXPECT_EQ(CountOf(run.err, "\n"), 1) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "out.exr"));
}

// An 8-bit run-length coded BMP of `side` x `side` pixels whose data ends at once.
std::string RunLengthBmp(int32_t side) {
  std::string bytes;
  const auto put = [&bytes](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bytes.push_back(char((v >> (8 * i)) & 0xff));
  };
  const uint32_t palette = 256 * 4, data = 2, offset = 14 + 40 + palette;
  bytes += "BM";
  put(offset + data, 4), put(0, 4), put(offset, 4);            // the file header
  put(40, 4), put(uint32_t(side), 4), put(uint32_t(side), 4);  // the info header: its size, width, height
  put(1, 2), put(8, 2), put(1, 4), put(data, 4), put(2835, 4), put(2835, 4), put(256, 4), put(0, 4);
  for (uint32_t i = 0; i < 256; ++i) put(i * 0x010101u, 4);  // a grey palette
  put(0x0100, 2);                                            // end of the picture
  return bytes;
}

// A run-length coded BMP whose header claims 4 x 709445880 pixels (fuzzing found it): the reader decodes
// such a file as it opens it and ended with an exception of its own, reported without the file's name.
const char kHugeRunLengthBmp[] =
    "\x42\x4d\x66\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00\x04\x00\x00\x00\x08\xb7\xb6\xd5"
    "\x00\x08\x18\x00\x02\x00\x00\x00\x10\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x48\x00\x00\x00\x00\xb2\xff"
    "\xff\xff\xff\xff\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff\xff\x00"
    "\x00\x00\x00\x00\x10\xff\xff\xff\xff\xff\xff";

TEST(DamagedInput, ARunLengthBmpClaimingMoreThanTheMachineHasIsRefusedBeforeItIsDecoded) {
  TempDir dir;
  WriteBytes(dir / "small.bmp", RunLengthBmp(16));
  WriteBytes(dir / "huge.bmp", std::string(kHugeRunLengthBmp, sizeof kHugeRunLengthBmp - 1));
  WritePicture(dir / "in.png", 8, 8, 3, OIIO::TypeDesc::UINT8, Pattern(8, 8, 3));
  // A small one reads: the check refuses only what cannot fit.
  const RunResult small = RunMorix({"render", dir / "small.bmp", dir / "out.exr", "--cpu"});
  EXPECT_EQ(small.exitCode, 0) << small.err;
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"render", dir / "huge.bmp", dir / "out.exr"}, ": too large to render: 4 x 709445880 pixels need"},
      {{"render", dir / "in.png", dir / "out.exr", "--blur-map", dir / "huge.bmp"},
       ": too large to read: the map's 4 x 709445880 pixels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::filesystem::remove(dir / "out.exr");
    const RunResult run = RunMorixWithin(c.args, kSeconds);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.rfind("morix: " + dir / "huge.bmp" + c.message, 0), 0u) << run.err;
    EXPECT_EQ(CountOf(run.err, "\n"), 1) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.exr"));
  }
}

// With --skip-existing an output is read to learn whether it is complete: a damaged one is rendered again,
// never a crash or a format library's line.
TEST(DamagedInput, ADamagedOutputIsRenderedAgainUnderSkipExisting) {
  TempDir dir;
  // The outputs: the cut deflate TIFF that crashed the library's parallel inflation, and a cut PNG. The
  // inputs are small, so that the render that replaces them costs little.
  constexpr int kW = 1024, kH = 1000;
  WriteLargePicture(dir / "big.tif", kW, kH, StripsZip);
  WritePicture(dir / "big.png", kWidth, kHeight, 3, OIIO::TypeDesc::UINT8, Noise(kWidth, kHeight, 3));
  for (const std::string& file : {std::string("tif"), std::string("png")}) {
    SCOPED_TRACE(file);
    const std::string in = dir / ("in." + file), out = dir / ("out." + file);
    WritePicture(in, 8, 6, 3, OIIO::TypeDesc::UINT16, Pattern(8, 6, 3));
    WriteBytes(out, Damaged(ReadFile(dir / ("big." + file)), Damage::Cut));
    const RunResult run = RunMorixWithin(
        {"render", in, out, "--skip-existing", "--radius", "1", "--cpu", "--threads", "64"}, kSeconds);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const Picture rendered = ReadPicture(out);
    EXPECT_EQ(rendered.spec.width, 8);
  }
}

}  // namespace
}  // namespace morix::test
