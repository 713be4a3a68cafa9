#include "tools/sequence/frame_name_meeting.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

namespace morix {
namespace {

FramePattern Pattern(const char* prefix, const char* suffix, int32_t padding) {
  return FramePattern{prefix, suffix, padding};
}

TEST(FrameNameMeeting, FoundFromThePatterns) {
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
// them), paddings around the numbers' widths; the output's and the input's frames from ranges of their own,
// with steps half the time.
TEST(FrameNameMeeting, AgreeWithListingTheNames) {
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
  const auto range = [&pick]() {
    // Small numbers half the time: that is where the widths change and paddings matter.
    const int32_t first = pick(0, 1) == 0 ? pick(0, 20) : pick(0, 1200);
    const int32_t step = pick(0, 1) == 0 ? 1 : pick(2, 12);
    return FrameRange{first, first + pick(0, 300), step};
  };
  int meetings = 0;
  int steppedMeetings = 0;
  for (int trial = 0; trial < 6000; ++trial) {
    const std::string stem = text(2);
    const std::string ending = text(2);
    const FramePattern output{stem + text(1), text(1) + ending, pick(0, 4)};
    const FramePattern input{stem + text(1), text(1) + ending, pick(0, 4)};
    const bool oneRange = pick(0, 2) == 0;
    const FrameRange outRange = range();
    const FrameRange inRange = oneRange ? outRange : range();
    std::set<std::string> inputs;
    for (int32_t f = inRange.first; f <= inRange.last; f += inRange.step) inputs.insert(FramePath(input, f));
    bool listed = false;
    for (int32_t f = outRange.first; f <= outRange.last && !listed; f += outRange.step)
      listed = inputs.count(FramePath(output, f)) > 0;

    const std::optional<NameMeeting> found = FindNameMeeting(output, outRange, input, inRange);
    const auto describe = [](const FrameRange& r) {
      return std::to_string(r.first) + "-" + std::to_string(r.last) + "x" + std::to_string(r.step);
    };
    SCOPED_TRACE(output.prefix + "<" + std::to_string(output.padding) + ">" + output.suffix + " in " +
                 describe(outRange) + " over " + input.prefix + "<" + std::to_string(input.padding) + ">" +
                 input.suffix + " in " + describe(inRange));
    ASSERT_EQ(found.has_value(), listed);
    if (found) {
      ++meetings;
      if (outRange.step > 1 || inRange.step > 1) ++steppedMeetings;
      EXPECT_GE(found->outputFrame, outRange.first);
      EXPECT_LE(found->outputFrame, outRange.last);
      EXPECT_EQ((found->outputFrame - outRange.first) % outRange.step, 0);
      EXPECT_GE(found->inputFrame, inRange.first);
      EXPECT_LE(found->inputFrame, inRange.last);
      EXPECT_EQ((found->inputFrame - inRange.first) % inRange.step, 0);
      EXPECT_EQ(FramePath(output, found->outputFrame), FramePath(input, found->inputFrame));
    }
  }
  EXPECT_GT(meetings, 150) << "the draw makes meetings common enough to test both answers";
  EXPECT_GT(steppedMeetings, 50) << "and meetings on steps among them";
}

// A still name that a pattern writes for one of the frames, spelt as the pattern spells its numbers.
TEST(FrameNameMeeting, AStillNameIsOneFrameOrNone) {
  const struct {
    const char* name;
    FramePattern pattern;
    const char* frames;
    std::string still;
    std::optional<int32_t> expected;
  } cases[] = {
      {"padded", Pattern("s.", ".exr", 4), "1-100", "s.0007.exr", 7},
      {"padding_missing", Pattern("s.", ".exr", 4), "1-100", "s.7.exr", std::nullopt},
      {"a_leading_zero_not_written", Pattern("s.", ".exr", 0), "1-100", "s.07.exr", std::nullopt},
      {"wider_than_the_padding", Pattern("s.", ".exr", 2), "1-1000", "s.123.exr", 123},
      {"frame_zero", Pattern("s.", ".exr", 4), "0-5", "s.0000.exr", 0},
      {"not_planned", Pattern("s.", ".exr", 4), "1-100", "s.0101.exr", std::nullopt},
      {"between_the_steps", Pattern("s.", ".exr", 0), "1-9x2", "s.4.exr", std::nullopt},
      {"on_a_step", Pattern("s.", ".exr", 0), "1-9x2", "s.5.exr", 5},
      {"in_a_later_item", Pattern("s.", ".exr", 0), "1-3,11-20", "s.15.exr", 15},
      {"digits_in_the_suffix", Pattern("s.", "0.exr", 0), "1-100", "s.10.exr", 1},
      {"no_digits", Pattern("s.", ".exr", 0), "1-100", "s..exr", std::nullopt},
      {"not_only_digits", Pattern("s.", ".exr", 0), "1-100", "s.1a.exr", std::nullopt},
      {"another_prefix", Pattern("s.", ".exr", 0), "1-100", "t.1.exr", std::nullopt},
      {"another_suffix", Pattern("s.", ".exr", 0), "1-100", "s.1.png", std::nullopt},
      {"beyond_any_frame", Pattern("s.", ".exr", 0), "0-999999999", "s.1000000000.exr", std::nullopt},
      {"the_last_frame", Pattern("s.", ".exr", 0), "0-999999999", "s.999999999.exr", 999999999},
      {"wide_padding", Pattern("s.", ".exr", 20), "1-9", "s." + std::string(19, '0') + "5.exr", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindFrameNamed(c.pattern, *ParseFrameList(c.frames).list, c.still), c.expected);
  }
  // Every name of a range is found as its own frame, and the names just beside it are not.
  const FramePattern pattern = Pattern("f", "9", 3);
  const FrameList list = *ParseFrameList("0-1200x3").list;
  for (int32_t f = 0; f <= 1200; f += 3) {
    ASSERT_EQ(FindFrameNamed(pattern, list, FramePath(pattern, f)), f);
    ASSERT_EQ(FindFrameNamed(pattern, list, FramePath(pattern, f + 1)), std::nullopt);
  }
}

// A list meets itself across its items: an output of one item can be the input of another.
TEST(FrameNameMeeting, AcrossTheItemsOfAList) {
  const FramePattern output = Pattern("s.1", ".exr", 0);
  const FramePattern input = Pattern("s.", ".exr", 0);
  // "s.1" + 5 is "s.15", the input of frame 15: met only when 15 is planned.
  EXPECT_EQ(FindNameMeeting(output, input, *ParseFrameList("5,15").list), (NameMeeting{5, 15}));
  EXPECT_EQ(FindNameMeeting(output, input, *ParseFrameList("5,16").list), std::nullopt);
  // The outputs "s.13" and "s.17" fall between the inputs 11, 15 and 19, until the first item's step is 2.
  EXPECT_EQ(FindNameMeeting(output, input, *ParseFrameList("3-9x4,11-19x4").list), std::nullopt);
  EXPECT_EQ(FindNameMeeting(output, input, *ParseFrameList("3-9x2,11-19x4").list), (NameMeeting{5, 15}));
}

}  // namespace
}  // namespace morix
