// Every input kept for a fuzz case runs through the case in the regular suite, so a fault that fuzzing once
// found stays fixed in every build (the sanitizer builds included), whether or not a fuzzer runs.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_cases.h"
#include "tests/fuzz/fuzz_file.h"

namespace morix::fuzz {
namespace {

// The inputs kept under corpus/<name>/ and, for the cases that have them, the seeds the build wrote under
// seeds/<name>/.
std::vector<std::filesystem::path> Inputs(const std::string& name) {
  std::vector<std::filesystem::path> files;
  for (const std::filesystem::path& folder :
       {std::filesystem::path(MORIX_FUZZ_CORPUS) / name, std::filesystem::path(MORIX_FUZZ_SEEDS) / name}) {
    if (!std::filesystem::is_directory(folder)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
        files.push_back(entry.path());
    }
  }
  return files;
}

void Replay(const std::string& name, void (*fuzzCase)(const uint8_t*, size_t)) {
  const std::vector<std::filesystem::path> files = Inputs(name);
  ASSERT_FALSE(files.empty()) << "no inputs kept under corpus/" << name;
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    std::ifstream stream(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    fuzzCase(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
}

// Replay, with nothing on standard error: a file that fails is the renderer's one line, never a format
// library's own message as well.
void ReplayQuietly(const std::string& name, void (*fuzzCase)(const uint8_t*, size_t)) {
  ::testing::internal::CaptureStderr();
  Replay(name, fuzzCase);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(FuzzReplay, Render) {
  Replay("render", RenderCase);
}
TEST(FuzzReplay, Image) {
  ReplayQuietly("image", ImageCase);
}
TEST(FuzzReplay, Map) {
  ReplayQuietly("map", MapCase);
}
TEST(FuzzReplay, Options) {
  Replay("options", OptionsCase);
}

// The files decoded on one thread, on two, and on more than most machines have, as the fuzzing runs do:
// the image library takes other paths with threads to spare.
class DecodeThreads : public ::testing::TestWithParam<int> {};

TEST_P(DecodeThreads, Image) {
  UseDecodeThreads(GetParam());
  ASSERT_TRUE(
      std::filesystem::exists(std::filesystem::path(MORIX_FUZZ_SEEDS) / "image" / "tiff_strips_zip_cut"))
      << "the build writes the seeds of every format";
  ReplayQuietly("image", ImageCase);
}

TEST_P(DecodeThreads, Map) {
  UseDecodeThreads(GetParam());
  ReplayQuietly("map", MapCase);
}

INSTANTIATE_TEST_SUITE_P(FuzzReplay, DecodeThreads, ::testing::Values(1, 2, 16),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "Threads";
                         });

}  // namespace
}  // namespace morix::fuzz
