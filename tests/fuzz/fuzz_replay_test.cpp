// Every input kept for a fuzz case runs through the case in the regular suite, so a fault that fuzzing once
// found stays fixed in every build (the sanitizer builds included), whether or not a fuzzer runs.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_cases.h"

namespace morix::fuzz {
namespace {

std::vector<std::filesystem::path> Inputs(const std::string& name) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(MORIX_FUZZ_CORPUS) / name)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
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

TEST(FuzzReplay, Render) { Replay("render", RenderCase); }
TEST(FuzzReplay, Image) { Replay("image", ImageCase); }
TEST(FuzzReplay, Options) { Replay("options", OptionsCase); }

}  // namespace
}  // namespace morix::fuzz
