#include "tools/frame_sequence.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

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
    {"a.##.b.####.exr", 3, "a.##.b.0003.exr"},                                // the last pattern counts
    {"s.####################.exr", 123456789, "s.00000000000123456789.exr"},  // more padding than a buffer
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

TEST(FrameSequence, APlanMakesNamesOnlyWhenAsked) {
  FramePlan still;
  still.input = "in.exr";
  still.output = "out.png";
  EXPECT_EQ(still.Count(), 1u);
  EXPECT_EQ(still.At(0).input, "in.exr");
  EXPECT_EQ(still.At(0).output, "out.png");

  // The widest range: a billion frames, each name made on demand.
  FramePlan sequence;
  sequence.inputPattern = FindFramePattern("in.####.exr");
  sequence.outputPattern = FindFramePattern("out.%d.png");
  sequence.range = {0, kMaxFrameNumber};
  ASSERT_EQ(sequence.Count(), size_t{kMaxFrameNumber} + 1);
  EXPECT_EQ(sequence.At(0).input, "in.0000.exr");
  EXPECT_EQ(sequence.At(sequence.Count() - 1).input, "in.999999999.exr");
  EXPECT_EQ(sequence.At(sequence.Count() - 1).output, "out.999999999.png");
  EXPECT_EQ(sequence.FrameNumber(12345), 12345);
}

FramePattern Pattern(const char* prefix, const char* suffix, int32_t padding) {
  return FramePattern{prefix, suffix, padding};
}

TEST(FrameSequence, NameMeetingsFoundFromThePatterns) {
  const struct {
    const char* name;
    FramePattern output;
    FramePattern input;
    FrameRange range;
    std::optional<NameMeeting> expected;
  } cases[] = {
      {"later_input", Pattern("s.1", ".exr", 0), Pattern("s.", ".exr", 0), {1, 12}, NameMeeting{1, 11}},
      {"earlier_input", Pattern("s.", ".exr", 0), Pattern("s.1", ".exr", 0), {1, 12}, NameMeeting{11, 1}},
      {"same_names", Pattern("s.", ".exr", 4), Pattern("s.", ".exr", 4), {7, 9}, NameMeeting{7, 7}},
      {"range_too_short", Pattern("s.1", ".exr", 0), Pattern("s.", ".exr", 0), {1, 10}, std::nullopt},
      {"padding_keeps_apart", Pattern("s.1", ".exr", 0), Pattern("s.", ".exr", 4), {1, 99}, std::nullopt},
      {"padding_meets_further_on",
       Pattern("s.1", ".exr", 0),
       Pattern("s.", ".exr", 4),
       {1, 9999},
       NameMeeting{100, 1100}},
      {"padding_meets", Pattern("s.1", ".exr", 3), Pattern("s.", ".exr", 4), {1, 9999}, NameMeeting{1, 1001}},
      {"other_extension",
       Pattern("s.", ".png", 0),
       Pattern("s.", ".exr", 0),
       {0, kMaxFrameNumber},
       std::nullopt},
      {"digits_in_the_suffix",
       Pattern("s.", "0.exr", 0),
       Pattern("s.", ".exr", 0),
       {1, 100},
       NameMeeting{1, 10}},
      {"far_end_of_the_range",
       Pattern("s.", "0.exr", 0),
       Pattern("s.", ".exr", 0),
       {100000000, kMaxFrameNumber},
       std::nullopt},
      {"wide_padding", Pattern("s.0", ".exr", 19), Pattern("s.", ".exr", 20), {5, 5}, NameMeeting{5, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindNameMeeting(c.output, c.input, c.range), c.expected);
  }
}

// Every answer checked against the names themselves, over patterns drawn so that near misses are common:
// a shared stem and ending, each side with a character or none added next to its number (digits among
// them), paddings around the numbers' widths.
TEST(FrameSequence, NameMeetingsAgreeWithListingTheNames) {
  const unsigned seed = 1717;
  SCOPED_TRACE(seed);
  std::mt19937 random(seed);
  const auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  const auto text = [&pick](int most) {
    static const char kChars[] = {'0', '1', '9', '.', 's'};
    std::string t;
    for (int n = pick(0, most); n > 0; --n) t += kChars[pick(0, 4)];
    return t;
  };
  int meetings = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const std::string stem = text(2);
    const std::string ending = text(2);
    const FramePattern output{stem + text(1), text(1) + ending, pick(0, 4)};
    const FramePattern input{stem + text(1), text(1) + ending, pick(0, 4)};
    // Small numbers half the time: that is where the widths change and paddings matter.
    const int32_t first = pick(0, 1) == 0 ? pick(0, 20) : pick(0, 1200);
    const FrameRange range{first, first + pick(0, 300)};
    std::set<std::string> inputs;
    for (int32_t f = range.first; f <= range.last; ++f) inputs.insert(FramePath(input, f));
    bool listed = false;
    for (int32_t f = range.first; f <= range.last && !listed; ++f)
      listed = inputs.count(FramePath(output, f)) > 0;

    const std::optional<NameMeeting> found = FindNameMeeting(output, input, range);
    SCOPED_TRACE(output.prefix + "<" + std::to_string(output.padding) + ">" + output.suffix + " over " +
                 input.prefix + "<" + std::to_string(input.padding) + ">" + input.suffix + " in " +
                 std::to_string(range.first) + "-" + std::to_string(range.last));
    ASSERT_EQ(found.has_value(), listed);
    if (found) {
      ++meetings;
      EXPECT_GE(found->outputFrame, range.first);
      EXPECT_LE(found->outputFrame, range.last);
      EXPECT_GE(found->inputFrame, range.first);
      EXPECT_LE(found->inputFrame, range.last);
      EXPECT_EQ(FramePath(output, found->outputFrame), FramePath(input, found->inputFrame));
    }
  }
  EXPECT_GT(meetings, 150) << "the draw makes meetings common enough to test both answers";
}

}  // namespace
}  // namespace morix
