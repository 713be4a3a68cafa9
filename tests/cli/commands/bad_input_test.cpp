// Every kind of bad input to `morix render`: the exit code, the one-line message, and that nothing is left
// behind and the input is never touched.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/cli/cli_test_support.h"

namespace morix::test {
namespace {

// One command line with the failure it must produce. Each row runs on its own in a new directory,
// so rows can be added or reordered freely.
struct BadInputCase {
  const char* name;
  std::vector<std::string> args;  // "@" is replaced by the test's directory
  // In this table 2 marks a command line refused for what it says, and 1 a failure met at the
  // files. So OUT spelt like IN gives 2, while a hard link, which only the file system can reveal,
  // gives 1.
  int exitCode;
  // Fragments that must each occur in the message, in any order; "@" is replaced here too.
  std::vector<std::string> messageParts;
};

const BadInputCase kBadInputs[] = {
    {"missing_input",
     {"render", "@/missing.png", "@/out.png"},
     1,
     {"@/missing.png: cannot read", "No such file"}},
    {"input_not_an_image", {"render", "@/notes.png", "@/out.png"}, 1, {"@/notes.png: cannot read"}},
    {"input_is_a_directory", {"render", "@", "@/out.png"}, 1, {"cannot read: is a directory"}},
    {"radius_not_a_number",
     {"render", "@/in.png", "@/out.png", "--radius", "abc"},
     2,
     {"--radius", "from 0 to 500", "'abc'"}},
    {"radius_out_of_range",
     {"render", "@/in.png", "@/out.png", "--radius", "500.5"},
     2,
     {"--radius", "from 0 to 500"}},
    {"aspect_nan",
     {"render", "@/in.png", "@/out.png", "--aspect", "nan"},
     2,
     {"--aspect", "from 0.01 to 2", "'nan'"}},
    {"mix_infinite", {"render", "@/in.png", "@/out.png", "--mix", "inf"}, 2, {"--mix", "from 0 to 100"}},
    {"rotation_infinite",
     {"render", "@/in.png", "@/out.png", "--rotation", "-inf"},
     2,
     {"--rotation", "finite"}},
    // Finite as a double, infinite as the float that the engine takes.
    {"rotation_overflows_a_float",
     {"render", "@/in.png", "@/out.png", "--rotation", "1e308"},
     2,
     {"--rotation", "'1e308'", "single-precision"}},
    {"kernel_rotation_overflows_a_float",
     {"kernel", "--rotation", "-3.5e38", "--json"},
     2,
     {"--rotation", "single-precision"}},
    {"empty_input", {"render", "", "@/out.png"}, 2, {"IN: expects a file name"}},
    {"empty_output", {"render", "@/in.png", ""}, 2, {"OUT: expects a file name"}},
    {"threshold_negative",
     {"render", "@/in.png", "@/out.png", "--threshold", "-1"},
     2,
     {"--threshold", "from 0 to 1000"}},
    {"samples_below_nine",
     {"render", "@/in.png", "@/out.png", "--samples", "8"},
     2,
     {"--samples", "from 9 to 1000"}},
    {"samples_not_whole",
     {"render", "@/in.png", "@/out.png", "--samples", "12.5"},
     2,
     {"--samples", "whole number"}},
    {"samples_with_a_preset",
     {"render", "@/in.png", "@/out.png", "--samples", "200", "--quality", "high"},
     2,
     {"--samples", "--quality high"}},
    {"unknown_quality",
     {"render", "@/in.png", "@/out.png", "--quality", "best"},
     2,
     {"--quality", "draft, balanced, high, ultra, custom", "'best'"}},
    {"unknown_depth", {"render", "@/in.png", "@/out.png", "--depth", "32"}, 2, {"--depth", "8, 16, float"}},
    // One or two blades make no polygon, and the command line, unlike GEGL, has a gap to refuse them with.
    {"blades_one",
     {"render", "@/in.png", "@/out.png", "--blades", "1"},
     2,
     {"--blades: expects a whole number, 0 or from 3 to 16, got '1'"}},
    {"blades_two",
     {"render", "@/in.png", "@/out.png", "--blades", "2"},
     2,
     {"--blades: expects a whole number, 0 or from 3 to 16, got '2'"}},
    {"blades_seventeen",
     {"render", "@/in.png", "@/out.png", "--blades", "17"},
     2,
     {"--blades: expects a whole number, 0 or from 3 to 16, got '17'"}},
    {"blades_negative", {"kernel", "--blades", "-1"}, 2, {"--blades: expects a whole number", "got '-1'"}},
    {"blades_not_whole", {"kernel", "--blades", "4.5"}, 2, {"--blades: expects a whole number", "got '4.5'"}},
    {"blades_not_a_number", {"kernel", "--blades", "six"}, 2, {"--blades: expects a whole number", "'six'"}},
    {"curvature_negative",
     {"render", "@/in.png", "@/out.png", "--blade-curvature", "-0.1"},
     2,
     {"--blade-curvature: expects a number from 0 to 1, got '-0.1'"}},
    {"curvature_above_one",
     {"kernel", "--blade-curvature", "1.5"},
     2,
     {"--blade-curvature: expects a number from 0 to 1, got '1.5'"}},
    {"curvature_not_a_number",
     {"render", "@/in.png", "@/out.png", "--blade-curvature", "round"},
     2,
     {"--blade-curvature: expects a number from 0 to 1, got 'round'"}},
    {"iris_rotation_not_a_number",
     {"render", "@/in.png", "@/out.png", "--iris-rotation", "nan"},
     2,
     {"--iris-rotation: expects any finite number, got 'nan'"}},
    {"iris_rotation_overflows_a_float",
     {"kernel", "--iris-rotation", "1e39"},
     2,
     {"--iris-rotation", "'1e39'", "single-precision"}},
    {"proxy_scale_zero",
     {"render", "@/in.png", "@/out.png", "--proxy-scale", "0"},
     2,
     {"--proxy-scale", "from 0.01 to 1"}},
    {"reversed_frames", {"render", "@/in.####.png", "@/out.####.png", "--frames", "3-1"}, 2, {"--frames"}},
    {"frames_without_pattern",
     {"render", "@/in.png", "@/out.####.png", "--frames", "1-3"},
     2,
     {"--frames", "frame pattern", "IN"}},
    // The options are checked before any file: a bad value wins over a missing input.
    {"option_checked_before_files",
     {"render", "@/missing.png", "@/out.png", "--jitter", "101"},
     2,
     {"--jitter"}},
    {"out_equal_to_in", {"render", "@/in.png", "@/in.png"}, 2, {"OUT and IN name one file, @/in.png"}},
    {"out_equal_to_in_spelt_differently",
     {"render", "@/in.png", "@/sub/../in.png"},
     2,
     {"OUT and IN name one file, @/sub/../in.png"}},
    {"out_hard_link_to_in",
     {"render", "@/in.png", "@/link.png"},
     1,
     {"@/link.png: is the input @/in.png (IN) under another name"}},
    {"output_directory_missing",
     {"render", "@/in.png", "@/nowhere/out.png"},
     1,
     {"@/nowhere/out.png: cannot write", "No such file"}},
    {"output_directory_is_a_file", {"render", "@/in.png", "@/notes.png/out.png"}, 1, {"cannot write"}},
    {"output_unwritable",
     {"render", "@/in.png", "/proc/morix_cli_test.png"},
     1,
     {"/proc/morix_cli_test.png: cannot write"}},
    {"output_is_a_directory",
     {"render", "@/in.png", "@/folder.png"},
     1,
     {"@/folder.png: cannot write: Is a directory"}},
    {"unknown_output_format",
     {"render", "@/in.png", "@/out.unknownformat"},
     1,
     {"@/out.unknownformat: unknown image format"}},
    {"extra_argument", {"render", "@/in.png", "@/out.png", "@/third.png"}, 2, {"third.png"}},
    {"no_subcommand", {}, 2, {"subcommand"}},
};

// Puts `dir` in place of every "@": with /tmp/d, "@/sub/../in.png" becomes "/tmp/d/sub/../in.png".
// Text without "@", the empty string included, comes back unchanged.
std::string Expand(const std::string& text, const std::string& dir) {
  std::string out = text;
  // The search goes on behind the inserted directory, so an "@" in the directory's own name is not
  // expanded again, which would never end.
  for (size_t at = out.find('@'); at != std::string::npos; at = out.find('@', at + dir.size())) {
    out.replace(at, 1, dir);
  }
  return out;
}

// Sets up the directory, records its state, runs the row's command, then compares. The checks
// after the run are EXPECTs, so one failing row does not hide the rows after it.
TEST(BadInput, FailsWithItsExitCodeAndOneLineAndLeavesNothingBehind) {
  for (const BadInputCase& c : kBadInputs) {
    // All rows share the same check lines; the trace names the row that failed.
    SCOPED_TRACE(c.name);
    TempDir dir;
    // A small but valid picture, so that a row naming it fails for its own reason and not for an
    // unreadable input.
    WritePicture(dir / "in.png", 6, 5, 3, OIIO::TypeDesc::UINT8, Pattern(6, 5, 3));
    // Without this second name, link.png would be an ordinary new output and its row would prove
    // nothing, so the test stops here.
    ASSERT_EQ(::link((dir / "in.png").c_str(), (dir / "link.png").c_str()), 0);
    // The path "@/sub/../in.png" resolves only if `sub` exists.
    std::filesystem::create_directory(dir / "sub");
    // The .png ending gives the output a known format, so its row fails because the path is a
    // directory.
    std::filesystem::create_directory(dir / "folder.png");
    { std::ofstream(dir / "notes.png") << "not an image\n"; }
    // Bytes, not pixels: a rewrite that kept the same pixels could still show. Writing through
    // link.png would show too, since both names lead to one file.
    const std::string inputBytes = ReadFile(dir / "in.png");
    // Listed after the setup, so a difference later comes from the run; RunMorix keeps its
    // captured streams in a directory of their own.
    const std::vector<std::string> before = dir.List();

    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(Expand(a, dir.Path()));
    const RunResult run = RunMorix(args);

    // A crash gives -1, which no row expects, so it cannot pass for an ordinary refusal.
    EXPECT_EQ(run.exitCode, c.exitCode);
    // The message belongs on standard error alone, even for the `kernel` row that asks for --json.
    EXPECT_EQ(run.out, "");
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(run.err.rfind("morix: ", 0), 0u) << run.err;
    // Exactly one newline: a usage text after the message would add more, and an unfinished line
    // would have none.
    EXPECT_EQ(CountOf(run.err, "\n"), 1) << "one line: " << run.err;
    for (const std::string& part : c.messageParts) {
      // Expanded with the same directory as the arguments, so a path must appear as it was typed:
      // "sub/../in.png" is expected unshortened.
      EXPECT_NE(run.err.find(Expand(part, dir.Path())), std::string::npos)
          << "missing '" << part << "' in " << run.err;
    }
    // Compares the names at the top level only; what lies inside `sub` and folder.png is not
    // listed.
    EXPECT_EQ(dir.List(), before) << "no output and no temporary file";
    EXPECT_EQ(ReadFile(dir / "in.png"), inputBytes) << "the input is never touched";
    // This output lies outside the test's directory, where the listing above cannot see it.
    EXPECT_FALSE(std::filesystem::exists("/proc/morix_cli_test.png"));
  }
}

// The counterpart of the table: requests for information exit with 0 and answer on standard
// output.
TEST(BadInput, HelpAndVersionSucceed) {
  const RunResult version = RunMorix({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  // Only the program's name is fixed, so a new version number does not break the test.
  EXPECT_EQ(version.out.rfind("morix ", 0), 0u) << version.out;

  const RunResult help = RunMorix({"render", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  // Options that the help of `render` must mention; renaming or dropping one there means changing
  // this list as well.
  for (const char* option :
       {"--quality", "--samples", "--radius", "--aspect", "--chroma-offset", "--highlight-gain",
        "--threshold", "--softness", "--jitter", "--rotation", "--mix", "--no-repeat-edges", "--cpu",
        "--pixel-aspect", "--proxy-scale", "--depth", "--frames", "--keep-spill", "--quiet"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace morix::test
