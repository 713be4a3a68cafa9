// `morix render` on inputs that are damaged, endless, lying about their size or laid out so that the
// render would eat them: each is refused with the file named, promptly, and nothing is written.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "tests/cli/cli_test_support.h"

namespace morix::test {
namespace {

// The temporary stream closes at the end of the statement, so the bytes are on file before the
// next call reads them or starts a render. An existing file is replaced whole.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The whole file is read before it is written, because opening it for writing empties it. The
// length is rounded down: half of 101 bytes leaves 50.
void Truncate(const std::string& path, double fraction) {
  const std::string bytes = ReadFile(path);
  WriteBytes(path, bytes.substr(0, static_cast<size_t>(double(bytes.size()) * fraction)));
}

void Uncompressed(OIIO::ImageSpec& spec) {
  spec.attribute("compression", "none");
}

void Zip(OIIO::ImageSpec& spec) {
  spec.attribute("compression", "zip");
}

// The extension in `file` picks the format that is written. The name is kept without its directory
// so that it can also be compared with the directory listing after the run.
struct DamagedCase {
  const char* name;
  const char* file;
  void (*encoding)(OIIO::ImageSpec&);
};

// TIFF strips that end early are logged by the reader, filled with black and reported as read.
const DamagedCase kDamaged[] = {
    {"tiff_uncompressed_cut_in_half", "in.tif", Uncompressed},
    {"tiff_zip_cut_in_half", "in.tif", Zip},
    {"exr_cut_in_half", "in.exr", Uncompressed},
};

TEST(InputFaults, ADamagedInputIsAFailedRead) {
  for (const DamagedCase& c : kDamaged) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WritePicture(dir / c.file, 64, 64, 3, OIIO::TypeDesc::UINT8, Pattern(64, 64, 3), c.encoding);
    Truncate(dir / c.file, 0.5);
    const RunResult run = RunMorix({"render", dir / c.file, dir / "out.png"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("morix: " + dir / c.file + ": cannot read: "), std::string::npos) << run.err;
    // Only the input is left: a failed read must leave neither an output nor a temporary file
    // beside it.
    EXPECT_EQ(dir.List(), std::vector<std::string>{c.file});
  }
}

// The kind of file has to be checked before it is opened. Opening a pipe that has no writer
// blocks, and /dev/zero never reaches an end, so a reader that looked at the content first would
// hang on either; the time limit turns such a hang into a failure.
TEST(InputFaults, InputsThatAreNotRegularFilesAreRefusedBeforeAnyRead) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe.exr").c_str(), 0644), 0);
  for (const std::string& input : {std::string("/dev/zero"), dir / "pipe.exr"}) {
    SCOPED_TRACE(input);
    const RunResult run = RunMorixWithin({"render", input, dir / "out.exr"}, 60);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "morix: " + input + ": cannot read: not a regular file\n");
  }
  // Checked before the link case below, which adds files of its own to the directory.
  EXPECT_EQ(dir.List(), std::vector<std::string>{"pipe.exr"});

  // A link to a regular file is a regular file.
  WritePicture(dir / "in.png", 6, 5, 3, OIIO::TypeDesc::UINT8, Pattern(6, 5, 3));
  ASSERT_EQ(::symlink((dir / "in.png").c_str(), (dir / "link.png").c_str()), 0);
  const RunResult linked = RunMorix({"render", dir / "link.png", dir / "out.png"});
  EXPECT_EQ(linked.exitCode, 0) << linked.err;
}

// An uncompressed scanline EXR whose header claims `side` x `side` pixels over the few it stores, with
// room for the claimed offset table so that the reader opens it.
void WriteLyingExr(const std::string& path, int32_t side) {
  WritePicture(path, 8, 8, 3, OIIO::TypeDesc::HALF, Pattern(8, 8, 3), Uncompressed);
  std::string bytes = ReadFile(path);
  for (const std::string name : {"dataWindow", "displayWindow"}) {
    // The length is given because the literal starts with a null and would otherwise make an empty
    // string. The 7 characters are the null that ends the attribute's name, "box2i" and the null
    // that ends the type.
    const std::string key = name + std::string("\0box2i\0", 7);
    const size_t at = bytes.find(key);
    // A failed assertion returns from this helper only; the calling test goes on with the file as
    // WritePicture left it.
    ASSERT_NE(at, std::string::npos) << name;
    // The corners of an EXR box are inclusive, so a side of 200000 ends at 199999.
    const int32_t box[4] = {0, 0, side - 1, side - 1};  // little-endian, as the file is
    // The 4 bytes skipped after the key are the attribute's size field, which stays right because
    // the value is overwritten in place with the same 16 bytes.
    std::memcpy(&bytes[at + key.size() + 4], box, sizeof box);
  }
  // One 8-byte offset for each claimed scanline: 1.6 MB for a side of 200000.
  bytes.append(size_t(side) * 8, '\0');
  WriteBytes(path, bytes);
}

TEST(InputFaults, AHeaderAskingForMoreThanTheMachineHasIsRefusedAtOnce) {
  TempDir dir;
  // 200000 x 200000 pixels: terabytes, beyond any machine that runs these tests.
  WriteLyingExr(dir / "huge.exr", 200000);
  // The three bytes after the header are a single pixel of the 40 billion claimed.
  WriteBytes(dir / "huge.ppm", "P6\n200000 200000\n255\n\x01\x02\x03");
  for (const char* file : {"huge.exr", "huge.ppm"}) {
    SCOPED_TRACE(file);
    const RunResult run = RunMorix({"render", dir / file, dir / "out.exr"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("morix: " + dir / file + ": too large to render: 200000 x 200000 pixels"),
              std::string::npos)
        << run.err;
  }
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"huge.exr", "huge.ppm"}));
}

// Frame numbers are written without padding, so frame 1 of "in." is in.1.png; the patterns and
// messages in the tests below rely on these names.
void WriteFrames(const TempDir& dir, const std::string& stem, std::initializer_list<int> frames) {
  for (int f : frames) {
    WritePicture(dir / (stem + std::to_string(f) + ".png"), 6, 5, 3, OIIO::TypeDesc::UINT8, Pattern(6, 5, 3));
  }
}

TEST(InputFaults, ARangeBeyondTheFilesFailsBeforeAnyFrameNamingTheMissingEnd) {
  TempDir dir;
  WriteFrames(dir, "in.", {1, 2, 3, 4, 5});
  // In the first case frame 1 exists, so the missing last frame is the one reported. In the second
  // both ends are missing, and the first is reported.
  const struct {
    const char* frames;
    std::string message;
  } cases[] = {
      {"1-3000000", dir /
                        "in.3000000.png: cannot read: No such file or directory (the last frame of --frames "
                        "1-3000000)"},
      {"0-999999999", dir / "in.0.png: cannot read: No such file or directory (the first frame of --frames "
                            "0-999999999)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frames);
    const RunResult run =
        RunMorix({"render", dir / "in.#.png", dir / "out.#.png", "--frames", c.frames, "--radius", "2"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "morix: " + c.message + "\n");
    EXPECT_EQ(dir.List().size(), 5u) << "no frame rendered";
  }
}

TEST(InputFaults, AHugeRangeIsNotPlannedUpFront) {
  // The first and last frames exist; the names between are made one at a time, so the render starts at
  // once and stops at the first hole instead of listing a billion names first.
  TempDir dir;
  WriteFrames(dir, "in.", {1, 999999999});
  const RunResult run =
      RunMorix({"render", dir / "in.#.png", dir / "out.#.png", "--frames", "1-999999999", "--radius", "2"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find(dir / "in.2.png: cannot read: No such file"), std::string::npos) << run.err;
  // The output of frame 1 stays although the run fails at frame 2.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.1.png", "in.999999999.png", "out.1.png"}));
}

// The frame number replaces the # of a pattern, so s.1#.png gives s.11.png for frame 1, which is
// also what s.#.png gives for frame 11. Where several frames clash, as 1 with 11 and 2 with 12,
// the message names the lowest output frame.
TEST(InputFaults, OutputNamesThatMeetInputNamesAreRefusedBeforeAnyFrame) {
  TempDir dir;
  WriteFrames(dir, "s.", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  // The directory must exist for sub/.. to lead back to the pictures; the case that uses it shows
  // that names are compared by the file they reach, not by their spelling.
  std::filesystem::create_directory(dir / "sub");
  const std::vector<std::string> before = dir.List();
  const struct {
    const char* name;
    std::string input;
    std::string output;
    const char* frames;
    std::string message;
  } cases[] = {
      {"a_frame_would_replace_a_later_input", dir / "s.#.png", dir / "s.1#.png", "1-12",
       "OUT and IN name one file, " + dir / "s.11.png: the output of frame 1 and the input of frame 11"},
      {"a_frame_would_replace_an_earlier_input", dir / "s.1#.png", dir / "s.#.png", "1-12",
       "OUT and IN name one file, " + dir / "s.11.png: the output of frame 11 and the input of frame 1"},
      {"the_same_names", dir / "s.#.png", dir / "s.%d.png", "1-12",
       "OUT and IN name one file, " + dir / "s.1.png: the output and the input of frame 1"},
      {"the_directory_spelt_differently", dir / "s.#.png", dir / "sub/../s.1#.png", "1-12",
       "OUT and IN name one file, " +
           dir / "sub/../s.11.png: the output of frame 1 and the input of frame 11"},
      {"in_a_huge_range", dir / "s.#.png", dir / "s.1#.png", "1-999999999",
       "OUT and IN name one file, " + dir / "s.11.png: the output of frame 1 and the input of frame 11"},
      {"across_the_items_of_a_list", dir / "s.#.png", dir / "s.1#.png", "2,4,12",
       "OUT and IN name one file, " + dir / "s.12.png: the output of frame 2 and the input of frame 12"},
      {"on_the_frames_of_steps", dir / "s.#.png", dir / "s.1#.png", "1-5x2,11-12",
       "OUT and IN name one file, " + dir / "s.11.png: the output of frame 1 and the input of frame 11"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = RunMorix({"render", c.input, c.output, "--frames", c.frames, "--radius", "2"});
    // A clash of names exits with 2, unlike the 1 of a failed read. The huge range gets 2 as well,
    // although its last frame has no file, so the names are compared before the files are looked
    // for.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("morix: " + c.message), std::string::npos) << run.err;
    EXPECT_EQ(dir.List(), before);
  }
}

TEST(InputFaults, NamesThatOnlyLookAlikeRenderNormally) {
  // s.1#.png for 1-2 writes s.11 and s.12, which are not inputs of frames 1 and 2.
  TempDir dir;
  WriteFrames(dir, "s.", {1, 2});
  const RunResult run =
      RunMorix({"render", dir / "s.#.png", dir / "s.1#.png", "--frames", "1-2", "--radius", "2"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"s.1.png", "s.11.png", "s.12.png", "s.2.png"}));

  // Nor do those of a list whose outputs fall between its inputs: s.1# writes s.13 and s.15 for 3 and 5,
  // and 13 and 15 are not planned.
  WriteFrames(dir, "s.", {3, 5, 12, 14});
  // The planned outputs are s.13, s.15, s.112 and s.114, and the inputs s.3, s.5, s.12 and s.14.
  // The number ranges overlap while no name is shared, so a check that compared only the ends of
  // the ranges would wrongly refuse this list.
  const RunResult list =
      RunMorix({"render", dir / "s.#.png", dir / "s.1#.png", "--frames", "3-5x2,12-14x2", "--radius", "2"});
  EXPECT_EQ(list.exitCode, 0) << list.err;
}

TEST(InputFaults, AMultipartExrRendersItsFirstPartWithAWarning) {
  TempDir dir;
  const std::string path = dir / "parts.exr";
  OIIO::ImageSpec specs[2] = {OIIO::ImageSpec(8, 6, 3, OIIO::TypeDesc::HALF),
                              OIIO::ImageSpec(8, 6, 3, OIIO::TypeDesc::HALF)};
  // The parts of one EXR file need names that differ.
  specs[0].attribute("name", "left");
  specs[1].attribute("name", "right");
  std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(out && out->supports("multiimage"));
  // All parts are declared at the first open, because a multipart EXR stores every header ahead of
  // the pixels. The second open below only moves on to the next part and must repeat the spec
  // declared here.
  ASSERT_TRUE(out->open(path, 2, specs)) << out->geterror();
  // A quarter is exact in half float, so the rendered pixel can be compared for equality. The
  // second part has another value, which would show if the wrong part were read.
  const std::vector<float> first = Flat(8, 6, {0.25f, 0.25f, 0.25f});
  const std::vector<float> second = Flat(8, 6, {0.75f, 0.75f, 0.75f});
  ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, first.data()));
  ASSERT_TRUE(out->open(path, specs[1], OIIO::ImageOutput::AppendSubimage)) << out->geterror();
  ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, second.data()));
  ASSERT_TRUE(out->close());

  const RunResult run = RunMorix({"render", path, dir / "out.exr", "--mix", "0"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err,
            "morix: warning: " + path + " holds 2 subimages (parts or pages); only the first is rendered\n");
  EXPECT_EQ(ReadPicture(dir / "out.exr").At(3, 3, 0), 0.25f) << "the first part, exactly (mix 0 copies)";

  // The run on this file writes to out.exr again, so the picture of the first run has to be
  // checked before it.
  WritePicture(dir / "single.exr", 8, 6, 3, OIIO::TypeDesc::HALF, first);
  const RunResult single = RunMorix({"render", dir / "single.exr", dir / "out.exr", "--mix", "0"});
  EXPECT_EQ(single.exitCode, 0);
  EXPECT_EQ(single.err, "") << "no warning for a file of one part";
}

}  // namespace
}  // namespace morix::test
