/*
 * Checks the text side of a frame sequence: file names with a frame pattern, the frame list
 * syntax, and the plan that joins the two. Tables of cases feed FindFramePattern and its result to
 * FramePath, and ParseFrameList's lists are unrolled through Count and At. Rejected lists are
 * compared with their whole error message, which CheckFrameList must give as well. FindSharedFrame
 * is tested on ranges directly, with large steps too, and the last test asks a plan of almost two
 * billion frames for single names by index.
 */
#include "tools/sequence/frame_sequence.h"

#include <gtest/gtest.h>

namespace morix {
namespace {

// One path, the frame to put into it, and the name that must come out.
struct PatternCase {
  const char* path;
  int32_t frame;
  const char* expected;  // nullptr: no pattern
};

// Padding is a lower bound on the digits: 7 under four marks gives 0007, while 123 under two stays
// 123. The twenty marks near the end put 11 zeros before a number of nine digits.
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
    // An assertion, because the pattern is dereferenced below; a mismatch ends the whole test at
    // that case.
    ASSERT_EQ(pattern.has_value(), c.expected != nullptr);
    if (pattern) {
      EXPECT_EQ(FramePath(*pattern, c.frame), c.expected);
    }
  }
}

// Unrolls a list through Count and At, so the comparison covers both. Meant for short lists, as it
// stores every frame.
std::vector<int32_t> Frames(const FrameList& list) {
  std::vector<int32_t> frames;
  for (size_t i = 0; i < list.Count(); ++i) frames.push_back(list.At(i));
  return frames;
}

// Frames keep the order of the items and are not sorted. A range ends at the last step that fits:
// 1001-1012x4 gives 1001, 1005 and 1009, since 1013 is past the end.
TEST(FrameSequence, ListsOfRangesAndSteps) {
  const struct {
    const char* text;
    std::vector<int32_t> frames;
  } cases[] = {
      {"1-3", {1, 2, 3}},
      {"0-0", {0}},
      {"12", {12}},
      {"1001-1012x4", {1001, 1005, 1009}},  // the step need not land on LAST
      {"1001-1009x4", {1001, 1005, 1009}},
      {"5-6x10", {5}},
      {"1,5,9-12", {1, 5, 9, 10, 11, 12}},
      {"9-12,1,5", {9, 10, 11, 12, 1, 5}},  // the order as written
      {"1-9x2,2-10x2", {1, 3, 5, 7, 9, 2, 4, 6, 8, 10}},
      {"0,999999999", {0, 999999999}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ParsedFrames parsed = ParseFrameList(c.text);
    ASSERT_TRUE(parsed.list.has_value()) << parsed.error;
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.list->Count(), c.frames.size());
    EXPECT_EQ(Frames(*parsed.list), c.frames);
  }
}

// Exactly one of list and error is filled. Syntax errors quote the item or, for misplaced commas,
// the whole text; a duplicate names the frame and both items. For 1-100x4 and 3-100x6 that is
// frame 9, the first number in both 1, 5, 9 and 3, 9.
TEST(FrameSequence, ListErrorsNameTheItemAtFault) {
  const std::string numbers =
      "expects N, FIRST-LAST or FIRST-LASTxSTEP with whole frame numbers from 0 to "
      "999999999, got ";
  const struct {
    const char* text;
    std::string error;
  } cases[] = {
      {"3-1", "the range '3-1' runs backwards; FIRST must not be above LAST"},
      {"1,10-2", "the range '10-2' runs backwards; FIRST must not be above LAST"},
      {"1-", numbers + "'1-'"},
      {"-3", numbers + "'-3'"},
      {"a-b", numbers + "'a-b'"},
      {"1-3-5", numbers + "'1-3-5'"},
      {"1 - 3", numbers + "'1 - 3'"},
      {"1234567890-1234567891", numbers + "'1234567890-1234567891'"},
      {"", "expects frames separated by single commas, got ''"},
      {"1,,2", "expects frames separated by single commas, got '1,,2'"},
      {"1,2,", "expects frames separated by single commas, got '1,2,'"},
      {"1-10x0", "expects a whole step of at least 1 after 'x', got '1-10x0'"},
      {"1-10x", "expects a whole step of at least 1 after 'x', got '1-10x'"},
      {"1-10x-2", "expects a whole step of at least 1 after 'x', got '1-10x-2'"},
      {"5x2", "a step needs a range (FIRST-LASTxSTEP), got '5x2'"},
      {"1-10x2x3", "expects a whole step of at least 1 after 'x', got '1-10x2x3'"},
      {"1-5,5", "frame 5 is listed twice (in '1-5' and '5')"},
      {"3,1-9x2", "frame 3 is listed twice (in '3' and '1-9x2')"},
      {"1-100x4,3-100x6", "frame 9 is listed twice (in '1-100x4' and '3-100x6')"},
      {"0-999999999,999999999", "frame 999999999 is listed twice (in '0-999999999' and '999999999')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ParsedFrames parsed = ParseFrameList(c.text);
    EXPECT_FALSE(parsed.list.has_value());
    EXPECT_EQ(parsed.error, c.error);
    // The check without a list must give the same message as the parser, so the two cannot drift
    // apart.
    EXPECT_EQ(CheckFrameList(c.text), c.error);
  }
}

// Steps whose frames never meet are not duplicates, however their bounds overlap.
TEST(FrameSequence, SharedFramesFoundFromBoundsAndSteps) {
  // The steps near a billion leave two frames in a range: 0 and 999999998 never meet 1 and
  // 999999999, while 5 plus 999999994 does land on 999999999. With 10-18x3 the frames are 10, 13
  // and 16, so 19 is not among them.
  const struct {
    FrameRange a;
    FrameRange b;
    std::optional<int32_t> shared;
  } cases[] = {
      {{1, 100, 2}, {2, 100, 2}, std::nullopt},
      {{1, 100, 4}, {3, 100, 6}, 9},
      {{0, 999999999, 999999998}, {1, 999999999, 999999998}, std::nullopt},
      {{0, 999999999, 999999999}, {5, 999999999, 999999994}, 999999999},
      {{10, 20, 1}, {21, 30, 1}, std::nullopt},
      {{10, 20, 3}, {19, 30, 1}, 19},
      {{10, 18, 3}, {19, 30, 1}, std::nullopt},  // 19 is within the bounds but not a frame of the first
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.a.first) + "-" + std::to_string(c.a.last) + "x" + std::to_string(c.a.step) +
                 " with " + std::to_string(c.b.first) + "-" + std::to_string(c.b.last) + "x" +
                 std::to_string(c.b.step));
    EXPECT_EQ(FindSharedFrame(c.a, c.b), c.shared);
    // The answer must not depend on which range comes first.
    EXPECT_EQ(FindSharedFrame(c.b, c.a), c.shared);
  }
}

// Without patterns a plan is a single still whose names are returned as given. With patterns, the
// names are made from the frame at the index asked for.
TEST(FrameSequence, APlanMakesNamesOnlyWhenAsked) {
  FramePlan still;
  still.input = "in.exr";
  still.output = "out.png";
  EXPECT_EQ(still.Count(), 1u);
  EXPECT_EQ(still.At(0).input, "in.exr");
  EXPECT_EQ(still.At(0).output, "out.png");

  // The widest list: two billion frames, each name made on demand.
  FramePlan sequence;
  sequence.inputPattern = FindFramePattern("in.####.exr");
  sequence.outputPattern = FindFramePattern("out.%d.png");
  // The two ranges repeat frames, which ParseFrameList would refuse; building the list directly
  // avoids that check. They hold 1000000000 and 999999999 frames, together 1999999999, which is
  // twice kMaxFrameNumber plus one.
  sequence.frames = FrameList({{0, kMaxFrameNumber, 1}, {0, kMaxFrameNumber - 1, 1}});
  ASSERT_EQ(sequence.Count(), 2 * size_t{kMaxFrameNumber} + 1);
  EXPECT_EQ(sequence.At(0).input, "in.0000.exr");
  EXPECT_EQ(sequence.At(kMaxFrameNumber).input, "in.999999999.exr");
  EXPECT_EQ(sequence.At(kMaxFrameNumber).output, "out.999999999.png");
  EXPECT_EQ(sequence.FrameNumber(12345), 12345);
  // Indexes 0 to kMaxFrameNumber belong to the first range, so the next one is the first frame of
  // the second range, frame 0.
  EXPECT_EQ(sequence.FrameNumber(size_t{kMaxFrameNumber} + 1), 0);
  EXPECT_EQ(sequence.FrameNumber(sequence.Count() - 1), kMaxFrameNumber - 1);
}
}  // namespace
}  // namespace morix
