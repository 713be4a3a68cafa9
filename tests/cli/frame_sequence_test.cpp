/*
 * Checks how frame patterns and frame lists turn into numbered file names, and how a clash between
 * output and input names is found. Tables feed text to FindFramePattern and ParseFrameList and
 * compare the names, frames or error text exactly. Other tests build ranges, patterns and plans
 * directly, so that shared frames and name meetings are judged apart from text parsing. A
 * randomised test lists the names by brute force and holds FindNameMeeting to the same yes or no,
 * then checks that the pair it returns really meets.
 */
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
    // A mismatch ends the whole test here, so the rows after it are not run; the trace names the
    // path at fault.
    ASSERT_EQ(pattern.has_value(), c.expected != nullptr);
    if (pattern) {
      EXPECT_EQ(FramePath(*pattern, c.frame), c.expected);
    }
  }
}

// Expands a list through Count and At, in list order. It stores every frame, so it suits only the
// short lists of the tables, not the two billion frames planned further down.
std::vector<int32_t> Frames(const FrameList& list) {
  std::vector<int32_t> frames;
  for (size_t i = 0; i < list.Count(); ++i) frames.push_back(list.At(i));
  return frames;
}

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
    // This has to come before the dereferences below: a refused text has no list, and the parser's
    // error is printed instead.
    ASSERT_TRUE(parsed.list.has_value()) << parsed.error;
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.list->Count(), c.frames.size());
    EXPECT_EQ(Frames(*parsed.list), c.frames);
  }
}

TEST(FrameSequence, ListErrorsNameTheItemAtFault) {
  // The common start of the number errors; each row adds the quoted item. Those messages quote
  // only the item at fault, while the comma errors quote the whole text, as '1,,2' shows.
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
    // CheckFrameList must give the same words as ParseFrameList, so a change to a message has to
    // reach both.
    EXPECT_EQ(CheckFrameList(c.text), c.error);
  }
}

// Steps whose frames never meet are not duplicates, however their bounds overlap.
TEST(FrameSequence, SharedFramesFoundFromBoundsAndSteps) {
  // The shared frame is the lowest one on both steps. For 1-100x4 and 3-100x6 the frames run 1, 5,
  // 9 and 3, 9, so the answer is 9. The rows with steps near 999999999 hold two frames per range,
  // which puts the arithmetic at the top of the number range.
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

TEST(FrameSequence, APlanMakesNamesOnlyWhenAsked) {
  // With neither patterns nor frames set, a plan is a single still: Count is 1 and At(0) hands
  // back the two paths as given.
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
  // The ranges overlap almost entirely, which ParseFrameList would refuse as duplicates; a list
  // built straight from ranges takes them. The first holds kMaxFrameNumber + 1 frames and the
  // second kMaxFrameNumber, which gives the count expected below.
  sequence.frames = FrameList({{0, kMaxFrameNumber, 1}, {0, kMaxFrameNumber - 1, 1}});
  ASSERT_EQ(sequence.Count(), 2 * size_t{kMaxFrameNumber} + 1);
  EXPECT_EQ(sequence.At(0).input, "in.0000.exr");
  EXPECT_EQ(sequence.At(kMaxFrameNumber).input, "in.999999999.exr");
  EXPECT_EQ(sequence.At(kMaxFrameNumber).output, "out.999999999.png");
  EXPECT_EQ(sequence.FrameNumber(12345), 12345);
  // Indexes 0 to kMaxFrameNumber belong to the first range, so the next one starts the second
  // range at frame 0 again.
  EXPECT_EQ(sequence.FrameNumber(size_t{kMaxFrameNumber} + 1), 0);
  EXPECT_EQ(sequence.FrameNumber(sequence.Count() - 1), kMaxFrameNumber - 1);
}

// A padding of 0 adds no zeros: frame 5 after "s." is "s.5", while a padding of 4 makes it
// "s.0005".
FramePattern Pattern(const char* prefix, const char* suffix, int32_t padding) {
  return FramePattern{prefix, suffix, padding};
}

TEST(FrameSequence, NameMeetingsFoundFromThePatterns) {
  // In "later_input", output frame 1 is "s.1" + "1", the name of input frame 11. In
  // "padding_meets_further_on" the input has at least four digits, so the output needs three of
  // its own after the 1, and the first match is 100 against 1100. In "far_end_of_the_range" the
  // added 0 makes ten digits, more than an input frame can have.
  const struct {
    const char* name;
    FramePattern output;
    FramePattern input;
    FrameRange range;
    // The output's frame comes first, then the input's. Where several pairs meet, the lowest
    // output frame is expected: with frames 7 to 9 under the same names, the answer is 7 and 7.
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
TEST(FrameSequence, NameMeetingsAgreeWithListingTheNames) {
  // A fixed seed makes a failing trial come back on the next run. The standard fixes the engine's
  // numbers but not the distribution's, so another standard library may draw other patterns.
  const unsigned seed = 1717;
  SCOPED_TRACE(seed);
  std::mt19937 random(seed);
  // Both bounds are included, so the index range 0 to 4 below has to match the five entries of
  // kChars.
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
    // The last frame is at most 1500 and need not land on the step. A range holds at most 301
    // frames, which keeps listing the names cheap over 6000 trials.
    return FrameRange{first, first + pick(0, 300), step};
  };
  int meetings = 0;
  int steppedMeetings = 0;
  for (int trial = 0; trial < 6000; ++trial) {
    const std::string stem = text(2);
    const std::string ending = text(2);
    // Braced initialisers are evaluated from left to right, so the draws happen in a fixed order
    // and the seed gives the same patterns each time.
    const FramePattern output{stem + text(1), text(1) + ending, pick(0, 4)};
    const FramePattern input{stem + text(1), text(1) + ending, pick(0, 4)};
    const bool oneRange = pick(0, 2) == 0;
    const FrameRange outRange = range();
    // About a third of the trials use one range for both sides, as a plain render of one range
    // does.
    const FrameRange inRange = oneRange ? outRange : range();
    std::set<std::string> inputs;
    for (int32_t f = inRange.first; f <= inRange.last; f += inRange.step) inputs.insert(FramePath(input, f));
    bool listed = false;
    // One hit is enough: the listing only settles whether a meeting exists, not which pair
    // FindNameMeeting should pick.
    for (int32_t f = outRange.first; f <= outRange.last && !listed; f += outRange.step)
      listed = inputs.count(FramePath(output, f)) > 0;

    // This overload takes each pattern followed by its own range, unlike the calls above that
    // share one range.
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
      // The pair is tested for being valid rather than for being a particular one: each frame must
      // lie within its bounds and on its step, and both must give the same name.
      EXPECT_GE(found->outputFrame, outRange.first);
      EXPECT_LE(found->outputFrame, outRange.last);
      EXPECT_EQ((found->outputFrame - outRange.first) % outRange.step, 0);
      EXPECT_GE(found->inputFrame, inRange.first);
      EXPECT_LE(found->inputFrame, inRange.last);
      EXPECT_EQ((found->inputFrame - inRange.first) % inRange.step, 0);
      EXPECT_EQ(FramePath(output, found->outputFrame), FramePath(input, found->inputFrame));
    }
  }
  // Without these floors, a change to the draw could leave almost no meetings, and the test would
  // pass while checking little but the empty answer.
  EXPECT_GT(meetings, 150) << "the draw makes meetings common enough to test both answers";
  EXPECT_GT(steppedMeetings, 50) << "and meetings on steps among them";
}

// A list meets itself across its items: an output of one item can be the input of another.
TEST(FrameSequence, NameMeetingsAcrossTheItemsOfAList) {
  // The list overload takes the planned frames for both sides. The texts used here must parse,
  // because their lists are dereferenced directly.
  const FramePattern output = Pattern("s.1", ".exr", 0);
  const FramePattern input = Pattern("s.", ".exr", 0);
  // "s.1" + 5 is "s.15", the input of frame 15: met only when 15 is planned.
  EXPECT_EQ(FindNameMeeting(output, input, *ParseFrameList("5,15").list), (NameMeeting{5, 15}));
  // The outputs are "s.15" and "s.116", the inputs "s.5" and "s.16", so nothing meets.
  EXPECT_EQ(FindNameMeeting(output, input, *ParseFrameList("5,16").list), std::nullopt);
  // The outputs "s.13" and "s.17" fall between the inputs 11, 15 and 19, until the first item's step is 2.
  EXPECT_EQ(FindNameMeeting(output, input, *ParseFrameList("3-9x4,11-19x4").list), std::nullopt);
  // Step 2 adds frame 5 to the first item, and its output "s.15" is the input of frame 15 in the
  // second.
  EXPECT_EQ(FindNameMeeting(output, input, *ParseFrameList("3-9x2,11-19x4").list), (NameMeeting{5, 15}));
}

}  // namespace
}  // namespace morix
