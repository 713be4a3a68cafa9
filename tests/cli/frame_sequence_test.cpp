#include "frame_sequence.h"

#include <gtest/gtest.h>

namespace morix {
namespace {

struct PatternCase {
  const char* path;
  int32_t frame;
  const char* expected;  // nullptr: no pattern
};

const PatternCase kPatterns[] = {
    {"shot.####.exr", 7, "shot.0007.exr"},
    {"shot.#.exr", 42, "shot.42.exr"},
    {"shot.%04d.exr", 7, "shot.0007.exr"},
    {"shot.%d.exr", 1234, "shot.1234.exr"},
    {"shot_%02d.png", 123, "shot_123.png"},  // padding is a minimum
    {"dir/a#b/shot.###.tif", 5, "dir/a#b/shot.005.tif"},
    {"dir%04d/shot.exr", 5, nullptr},  // directories are never patterns
    {"shot.%4d.exr", 5, nullptr},      // space padding is not a frame pattern
    {"shot.%s.exr", 5, nullptr},
    {"plain.exr", 5, nullptr},
    {"a.##.b.####.exr", 3, "a.##.b.0003.exr"},  // the last pattern counts
};

TEST(FrameSequence, PatternsExpandToFrameNames) {
  for (const PatternCase& c : kPatterns) {
    SCOPED_TRACE(c.path);
    const std::optional<FramePattern> pattern = FindFramePattern(c.path);
    ASSERT_EQ(pattern.has_value(), c.expected != nullptr);
    if (pattern) {
      EXPECT_EQ(FramePath(*pattern, c.frame), c.expected);
    }
  }
}

TEST(FrameSequence, Ranges) {
  const struct {
    const char* text;
    std::optional<FrameRange> expected;
  } cases[] = {
      {"1-3", FrameRange{1, 3}},  {"0-0", FrameRange{0, 0}},
      {"12", FrameRange{12, 12}}, {"101-250", FrameRange{101, 250}},
      {"3-1", std::nullopt},      {"1-", std::nullopt},
      {"-3", std::nullopt},       {"a-b", std::nullopt},
      {"1-3-5", std::nullopt},    {"", std::nullopt},
      {"1 - 3", std::nullopt},    {"1234567890-1234567891", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseFrameRange(c.text), c.expected);
    EXPECT_EQ(CheckFrameRange(c.text).empty(), c.expected.has_value());
  }
}

}  // namespace
}  // namespace morix
