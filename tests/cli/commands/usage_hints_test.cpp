// What a mistyped command line is told: the nearest valid option or command for a misspelt one, and for a
// still whose name holds a frame pattern, the --frames that the files on disk would take.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/cli/cli_test_support.h"
#include "tools/options/option_suggestion.h"
#include "tools/sequence/frames_on_disk.h"

namespace morix::test {
namespace {

TEST(NearestNames, SuggestsTheNearestValidNamesOrNoneForAWordFarFromAll) {
  const std::vector<std::string> names = {"--radius",         "--rotation", "--quality",  "--highlight-gain",
                                          "--threshold",      "--threads",  "--focus-at", "--focus-value",
                                          "--focus-distance", "--frames",   "-q",         "--help",
                                          "render",           "kernel"};
  struct Case {
    const char* word;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"--radis", {"--radius"}},                 // a letter left out
      {"--raduis", {"--radius"}},                // two neighbours swapped
      {"--radiuss", {"--radius"}},               // a letter too many
      {"--hilight-gain", {"--highlight-gain"}},  // a long name, two letters out
      {"--QUALITY", {"--quality"}},              // case
      {"radius", {"--radius"}},                  // the dashes forgotten
      {"-radius", {"--radius"}},                 // one dash
      {"--thread", {"--threads"}},               // nearer to --threads than to --threshold
      {"--focus", {"--focus-at", "--focus-value", "--focus-distance"}},  // cut short: the names it begins
      {"--f", {}},  // too short to begin a few names only
      {"-x", {}},   // a letter is no slip of another letter
      {"-Q", {"-q"}},
      {"rendr", {"render"}},
      {"kernal", {"kernel"}},
      {"--frobnicate", {}},  // far from every name
      {"--zz", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(NearestNames(c.word, names), c.expected);
  }
  EXPECT_TRUE(NearestNames("--radius", names).empty()) << "a valid name is no misspelling";
}

TEST(NearestNames, DidYouMeanListsTheNamesInOrder) {
  EXPECT_EQ(DidYouMean(std::vector<std::string>{}), "");
  EXPECT_EQ(DidYouMean(std::vector<std::string>{"--radius"}), "did you mean --radius?");
  EXPECT_EQ(DidYouMean(std::vector<std::string>{"--a", "--b"}), "did you mean --a or --b?");
  EXPECT_EQ(DidYouMean(std::vector<std::string>{"--a", "--b", "--c"}), "did you mean --a, --b or --c?");
}

TEST(UsageHints, AMisspeltOptionOrCommandIsNamedAsTypedWithTheNearestValidOne) {
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  const Case cases[] = {
      {{"render", "in.exr", "out.exr", "--radis", "40"},
       "morix: The following arguments were not expected: --radis 40 (did you mean --radius?)\n"},
      {{"render", "in.exr", "out.exr", "--radis=40"},
       "morix: The following argument was not expected: --radis=40 (did you mean --radius?)\n"},
      {{"render", "in.exr", "out.exr", "--radius", "4", "--hilight-gain", "3", "--qualty", "high"},
       "morix: The following arguments were not expected: --hilight-gain 3 --qualty high (did you mean "
       "--highlight-gain for --hilight-gain; --quality for --qualty?)\n"},
      {{"kernel", "--jiter", "30"},
       "morix: The following arguments were not expected: --jiter 30 (did you mean --jitter?)\n"},
      {{"render", "in.exr", "out.exr", "--frobnicate"},
       "morix: The following argument was not expected: --frobnicate\n"},
      {{"rendr", "in.exr", "out.exr"},
       "morix: A subcommand is required: render or kernel, got 'rendr' (did you mean render?)\n"},
      {{"kernal"},
       "morix: A subcommand is required: render or kernel, got 'kernal' (did you mean kernel?)\n"},
      {{"frobnicate"}, "morix: A subcommand is required: render or kernel, got 'frobnicate'\n"},
      {{}, "morix: A subcommand is required: render or kernel\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const RunResult run = RunMorix(c.args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, c.err);
  }
  // The report's summary line carries the same message.
  const RunResult report = RunMorix({"render", "in.exr", "out.exr", "--report", "json", "--radis", "4"});
  EXPECT_EQ(report.exitCode, 2);
  const std::string error =
      R"json("error":"The following arguments were not expected: --radis 4 (did you mean --radius?)")json";
  EXPECT_NE(report.out.find(error), std::string::npos) << report.out;
}

TEST(FramesOnDisk, AListOfFramesIsWrittenAsARangeOrItsRuns) {
  struct Case {
    std::vector<int32_t> frames;
    const char* list;
    bool gaps;
  };
  const Case cases[] = {
      {{1001}, "1001", false},
      {{1, 2}, "1-2", false},
      {{1, 5}, "1,5", false},
      {{1001, 1002, 1003, 1004}, "1001-1004", false},
      {{1, 5, 9, 13}, "1-13x4", false},
      {{1, 2, 3, 7, 9, 10}, "1-3,7,9-10", false},
      {{1, 3, 4, 6, 8, 9, 20}, "1-20", true},  // more runs than a list is worth typing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    const FramesText text = DescribeFrames(c.frames);
    EXPECT_EQ(text.list, c.list);
    EXPECT_EQ(text.gaps, c.gaps);
  }
}

void Touch(const std::string& path) {
  std::ofstream(path) << "x";
}

TEST(UsageHints, AStillNamedWithAFramePatternSaysToAddFramesAndWhichAreOnDisk) {
  TempDir dir;
  struct Case {
    const char* input;
    std::vector<std::string> files;  // made before the run
    const char* hint;
  };
  const Case cases[] = {
      {"shot.####.exr", {}, "IN holds a frame pattern: add --frames LIST (no file of it is on disk)"},
      // Only names the pattern writes count: not a shorter or longer padding, another extension, a folder.
      {"plate.####.exr",
       {"plate.1001.exr", "plate.1002.exr", "plate.1003.exr", "plate.01.exr", "plate.1004.tif",
        "plate.x.exr"},
       "IN holds a frame pattern: add --frames 1001-1003 (the frames on disk)"},
      {"every.%d.png",
       {"every.1.png", "every.3.png", "every.5.png", "every.7.png"},
       "IN holds a frame pattern: add --frames 1-7x2 (the frames on disk)"},
      {"holes.##.exr",
       {"holes.01.exr", "holes.03.exr", "holes.05.exr", "holes.07.exr", "holes.09.exr", "holes.10.exr"},
       "IN holds a frame pattern: add --frames 1-10 --missing skip (the frames on disk, with gaps)"},
  };
  std::filesystem::create_directory(dir / "plate.1005.exr");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    for (const std::string& f : c.files) Touch(dir / f);
    const RunResult run = RunMorix({"render", dir / c.input, dir / "out.exr"});
    EXPECT_EQ(run.exitCode, 1);
    const std::string tail = std::string("; ") + c.hint + "\n";
    EXPECT_TRUE(run.err.starts_with("morix: " + (dir / c.input) + ": ")) << run.err;
    EXPECT_TRUE(run.err.ends_with(tail)) << run.err;
    EXPECT_EQ(CountOf(run.err, "\n"), 1) << run.err;
  }
  // A file that is named so is a still like any other, and an input without a pattern gets no hint.
  const RunResult plain = RunMorix({"render", dir / "plain.exr", dir / "out.exr"});
  EXPECT_EQ(plain.exitCode, 1);
  EXPECT_EQ(plain.err.find("--frames"), std::string::npos) << plain.err;
}

}  // namespace
}  // namespace morix::test
