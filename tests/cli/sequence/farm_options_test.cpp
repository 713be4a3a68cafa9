// `morix render` as a render farm's task runs it: resuming after a killed node, gaps in the input, a share
// of the machine, the output's encoding and metadata, and the JSON report checked against its schema.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>

#include "tests/cli/cli_test_support.h"
#include "tools/reports/frame_report.h"
#include "tools/sequence/frame_decision.h"

namespace morix::test {
namespace {

// Each frame gets the same 24 by 20 picture, four channels of half floats. The resume test relies
// on this when it compares the output of frame 3 with that of frame 2.
void WriteExrFrames(const TempDir& dir, const std::string& stem, std::initializer_list<int> frames) {
  for (int f : frames) {
    WritePicture(dir / (stem + std::to_string(f) + ".exr"), 24, 20, 4, OIIO::TypeDesc::HALF,
                 Pattern(24, 20, 4));
  }
}

// Tells whether a file was written again. Replacing it by a new file changes the inode, and
// rewriting it in place changes the modification time, so both must be equal for it to count as
// untouched.
struct FileIdentity {
  ino_t inode = 0;
  struct timespec modified {};
  bool operator==(const FileIdentity& o) const {
    return inode == o.inode && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
  }
};

FileIdentity IdentityOf(const std::string& path) {
  struct stat st {};
  // A fatal assertion cannot be used in a function that returns a value, so a failed stat is
  // recorded here and the helper goes on with the zeroed struct.
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return {st.st_ino, st.st_mtim};
}

// The "status" of every frame line of a report, by frame number.
std::map<int, std::string> StatusesOf(const std::string& report) {
  std::map<int, std::string> statuses;
  size_t at = 0;
  while ((at = report.find("{\"type\":\"frame\"", at)) != std::string::npos) {
    // The 8 is the length of `"frame":` and the 10 below that of `"status":"`. The value in
    // `"type":"frame"` is not mistaken for the key, since no colon follows it.
    const size_t frame = report.find("\"frame\":", at) + 8;
    const size_t status = report.find("\"status\":\"", at) + 10;
    // stoi stops at the first character that is not a digit, so the rest of the report may follow
    // the number. A second line for the same frame would replace the first.
    statuses[std::stoi(report.substr(frame))] = report.substr(status, report.find('"', status) - status);
    // One character past the match is enough to keep the next search from finding the same object
    // again.
    ++at;
  }
  return statuses;
}

// Renders four frames, damages one output, and repeats the command with --skip-existing. The
// statuses show what the run reported, and the file identities show what it really did on disk.
TEST(FarmOptions, AResumedRunRedoesOnlyTheTruncatedOutput) {
  TempDir dir;
  WriteExrFrames(dir, "in.", {1, 2, 3, 4});
  const std::vector<std::string> render = {
      "render", dir / "in.#.exr", dir / "out.#.exr", "--frames", "1-4", "--radius", "2", "--compression",
      "zip"};
  ASSERT_EQ(RunMorix(render).exitCode, 0);
  // A node killed while copying its result leaves frame 3 cut short: the header is there, its last chunks
  // are not.
  const std::string cut = dir / "out.3.exr";
  const std::string whole = ReadFile(cut);
  ASSERT_EQ(::truncate(cut.c_str(), static_cast<off_t>(whole.size() * 2 / 3)), 0);
  ASSERT_FALSE(IsCompleteImage(cut));
  ASSERT_TRUE(IsCompleteImage(dir / "out.2.exr"));
  std::map<int, FileIdentity> before;
  // Taken after the first render and before the resumed one. Frame 3 is left out because it is the
  // one that has to change.
  for (int f : {1, 2, 4}) before[f] = IdentityOf(dir / ("out." + std::to_string(f) + ".exr"));

  std::vector<std::string> resume = render;
  resume.insert(resume.end(), {"--skip-existing", "--report", "json"});
  const RunResult run = RunMorix(resume);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(StatusesOf(run.out),
            (std::map<int, std::string>{
                {1, "skipped_existing"}, {2, "skipped_existing"}, {3, "rendered"}, {4, "skipped_existing"}}));
  for (int f : {1, 2, 4}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(IdentityOf(dir / ("out." + std::to_string(f) + ".exr")), before[f]) << "left untouched";
  }
  EXPECT_TRUE(IsCompleteImage(cut));
  // All inputs hold the same pattern, so the intact output of frame 2 serves as the reference for
  // the redone frame 3.
  EXPECT_EQ(ReadPicture(cut).pixels, ReadPicture(dir / "out.2.exr").pixels) << "the same input, redone whole";

  // A finished frame that was made read-only is complete all the same; an incomplete one is still refused
  // at its turn without --force, after the frames before it.
  ASSERT_EQ(::chmod((dir / "out.1.exr").c_str(), 0444), 0);
  // The file is cut before it is made read-only, because truncate needs write permission.
  ASSERT_EQ(::truncate((dir / "out.4.exr").c_str(), 100), 0);
  ASSERT_EQ(::chmod((dir / "out.4.exr").c_str(), 0444), 0);
  const RunResult readOnly = RunMorix(resume);
  EXPECT_EQ(readOnly.exitCode, 1);
  EXPECT_NE(readOnly.err.find("out.4.exr: is read-only; --force replaces it"), std::string::npos)
      << readOnly.err;
  // Frame 4 has no line: the run stops at it, but the three frames before it are still reported.
  // Frame 3 now counts as existing, since the previous run completed it.
  EXPECT_EQ(StatusesOf(readOnly.out),
            (std::map<int, std::string>{
                {1, "skipped_existing"}, {2, "skipped_existing"}, {3, "skipped_existing"}}));
  // Write permission is given back so that the plain render below can replace both files without
  // --force.
  ASSERT_EQ(::chmod((dir / "out.1.exr").c_str(), 0644), 0);
  ASSERT_EQ(::chmod((dir / "out.4.exr").c_str(), 0644), 0);

  // Without the option every frame is written again, which is what the identities above would show.
  ASSERT_EQ(RunMorix(render).exitCode, 0);
  EXPECT_FALSE(IdentityOf(dir / "out.1.exr") == before[1]);
}

// Keeps the bytes of one good file, then overwrites that same path with one kind of damage after
// another. Losing just the last 8 bytes must be enough to make the image incomplete, and so a
// readable header proves nothing.
TEST(FarmOptions, CompletenessNeedsTheWholeImage) {
  TempDir dir;
  WriteExrFrames(dir, "f.", {1});
  const std::string path = dir / "f.1.exr";
  EXPECT_TRUE(IsCompleteImage(path));
  const std::string bytes = ReadFile(path);
  const struct {
    const char* name;
    std::string content;
  } damaged[] = {
      {"empty", ""},
      {"header_only", bytes.substr(0, 200)},
      {"last_bytes_missing", bytes.substr(0, bytes.size() - 8)},
      {"not_an_image", "frame 1 is still rendering"},
  };
  for (const auto& d : damaged) {
    SCOPED_TRACE(d.name);
    // The temporary stream is closed at the end of this statement, so the content is in the file
    // before IsCompleteImage opens it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << d.content;
    EXPECT_FALSE(IsCompleteImage(path));
  }
  EXPECT_FALSE(IsCompleteImage(dir / "f.2.exr")) << "missing";
  EXPECT_FALSE(IsCompleteImage(dir.Path())) << "a folder";
}

// Runs the same range, with gaps at 3 and 5, first without and then with --missing skip. A third
// run asks for a range with no input at all, which stays an error even with the option.
TEST(FarmOptions, MissingInputsAreSkippedOnlyWhenAsked) {
  TempDir dir;
  WriteExrFrames(dir, "in.", {1, 2, 4});
  const std::vector<std::string> render = {
      "render", dir / "in.#.exr", dir / "out.#.exr", "--frames", "1-5", "--radius", "2"};
  const RunResult strict = RunMorix(render);
  EXPECT_EQ(strict.exitCode, 1);
  EXPECT_NE(strict.err.find("in.5.exr: cannot read"), std::string::npos) << strict.err;
  // The three files are the inputs. Frames 1 and 2 could have been rendered, so the missing input
  // has to be found before the first output is written.
  EXPECT_EQ(dir.List().size(), 3u) << "nothing rendered";

  std::vector<std::string> skip = render;
  skip.insert(skip.end(), {"--missing", "skip", "--report", "json"});
  const RunResult run = RunMorix(skip);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(StatusesOf(run.out), (std::map<int, std::string>{{1, "rendered"},
                                                             {2, "rendered"},
                                                             {3, "skipped_missing"},
                                                             {4, "rendered"},
                                                             {5, "skipped_missing"}}));
  // The full listing also shows that a skipped frame leaves no output file behind.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.1.exr", "in.2.exr", "in.4.exr", "out.1.exr",
                                                  "out.2.exr", "out.4.exr"}));

  // A sequence missing whole is a wrong pattern, not a gap.
  const RunResult none = RunMorix({"render", dir / "in.#.exr", dir / "out.#.exr", "--frames", "7-9",
                                   "--missing", "skip", "--report", "json"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_NE(none.err.find("no input of --frames 7-9 exists"), std::string::npos) << none.err;
  // The report closes with its summary even when no frame could be started.
  EXPECT_NE(none.out.find("\"exit_code\":1"), std::string::npos) << none.out;
}

// "9-10,1-5x2" means 9, 10 and then 1, 3, 5, the x2 being the step. Sorting by number or by name
// would put frame 1 first, so either would fail here.
TEST(FarmOptions, ListsRenderInTheOrderWritten) {
  TempDir dir;
  WriteExrFrames(dir, "in.", {1, 3, 5, 9, 10});
  const RunResult run = RunMorix({"render", dir / "in.#.exr", dir / "out.#.exr", "--frames", "9-10,1-5x2",
                                  "--radius", "1", "--report", "json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> order;
  for (size_t at = 0; (at = run.out.find("\"output\":\"", at)) != std::string::npos; ++at) {
    // The match is 10 characters long, so the search from there finds the quote that ends the
    // path. The last slash before that quote marks where the file name begins, which turns a full
    // path into "out.9.exr". This relies on paths without escaped quotes.
    const size_t name = run.out.rfind('/', run.out.find('"', at + 10)) + 1;
    order.push_back(run.out.substr(name, run.out.find('"', name) - name));
  }
  EXPECT_EQ(order,
            (std::vector<std::string>{"out.9.exr", "out.10.exr", "out.1.exr", "out.3.exr", "out.5.exr"}));
}

// A gap in a sequence is told on standard error as well as in the report, one line per frame, unless
// --quiet.
TEST(FarmOptions, EachSkippedGapIsOneLineOnStandardError) {
  TempDir dir;
  WriteExrFrames(dir, "in.", {1, 2, 4});
  const std::vector<std::string> render = {
      "render", dir / "in.#.exr", dir / "out.#.exr", "--frames", "1-5", "--radius",
      "2",      "--cpu",          "--missing",       "skip"};
  const RunResult run = RunMorix(render);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The whole of standard error is compared, so any line beyond those for frames 3 and 5 fails the
  // test as well.
  EXPECT_EQ(run.err, "morix: " + dir / "in.3.exr" + ": does not exist; frame 3 skipped (--missing skip)\n" +
                         "morix: " + dir / "in.5.exr" +
                         ": does not exist; frame 5 skipped (--missing skip)\n");
  std::vector<std::string> quiet = render;
  quiet.push_back("--quiet");
  const RunResult silent = RunMorix(quiet);
  ASSERT_EQ(silent.exitCode, 0) << silent.err;
  EXPECT_EQ(silent.err, "");
}

// Runs docs/report.schema.json's validator over `lines` (JSON lines); returns, per line, its exit code and
// error as "summary CODE ERROR", or the validator's complaint.
std::string ValidatedSummaries(const TempDir& dir, const std::string& lines) {
  const std::string linesPath = dir / "lines.jsonl";
  std::ofstream(linesPath, std::ios::binary) << lines;
  const std::string scriptPath = dir / "check.py";
  std::ofstream(scriptPath) << R"(
import json, sys, jsonschema
validator = jsonschema.Draft202012Validator(json.load(open(sys.argv[1])))
for line in open(sys.argv[2], encoding="utf-8"):
    record = json.loads(line)
    validator.validate(record)
    print(record["type"], record["exit_code"], record["error"])
)";
  // The single quotes keep the shell from splitting the paths. With 2>&1 the validator's complaint
  // arrives in the same pipe and so ends up in the failure message.
  const std::string command = "/usr/bin/python3 '" + scriptPath +
                              "' '" MORIX_SOURCE_DIR "/docs/report.schema.json' '" + linesPath + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  // This function returns a string, so it cannot use ASSERT_NE; the explicit return below keeps a
  // null pipe from being read.
  EXPECT_NE(pipe, nullptr);
  if (pipe == nullptr) return {};
  std::string output;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  // The pipe is read to its end before this call, so the script can print everything it has. A
  // record that breaks the schema raises an exception in the script, which makes the status
  // nonzero.
  EXPECT_EQ(::pclose(pipe), 0) << "the schema check failed (scripts/setup installs python3-jsonschema):\n"
                               << output;
  return output;
}

// A bad option ends the report too: one summary line, valid under the schema, with exit code 2 and the
// message of standard error; whether the parser or the render found the fault, and wherever --report stands.
TEST(FarmReport, AUsageErrorEndsTheReportWithItsSummary) {
  TempDir dir;
  WriteExrFrames(dir, "in.", {1});
  const std::string in = dir / "in.1.exr";
  // In order: a bad value, an unknown option, an option without its value, no paths at all, and an
  // output that is the input. The position and form of --report vary too, with "--report=json"
  // coming after the unknown option.
  const std::vector<std::vector<std::string>> runs = {
      {"render", in, dir / "out.exr", "--report", "json", "--jitter", "200"},
      {"render", in, dir / "out.exr", "--bogus", "--report=json"},
      {"render", "--report", "json", in, dir / "out.exr", "--radius"},
      {"render", "--report", "json"},
      {"render", in, in, "--report", "json"},
  };
  std::string lines;
  std::string expected;
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(args.back());
    const RunResult run = RunMorix(args);
    EXPECT_EQ(run.exitCode, 2);
    ASSERT_EQ(CountOf(run.err, "\n"), 1) << run.err;
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    // It must hold before substr(7) below cuts off the 7 characters of "morix: ".
    ASSERT_EQ(run.err.rfind("morix: ", 0), 0u) << run.err;
    EXPECT_EQ(CountOf(run.out, "\n"), 1) << run.out;
    lines += run.out;
    // The message keeps its newline, which matches the one that Python's print adds, so the
    // expected lines join up without a separator.
    expected += "summary 2 " + run.err.substr(7);
  }
  // This has to come before the validation, which writes its own two files into the same folder.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.1.exr"}));
  EXPECT_EQ(ValidatedSummaries(dir, lines), expected);
}

TEST(FarmOptions, BadValuesAreUsageErrorsNamingTheChoices) {
  TempDir dir;
  WriteExrFrames(dir, "in.", {1});
  const std::string in = dir / "in.1.exr";
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{in, dir / "o.exr", "--threads", "0"}, "--threads: expects a whole number from 1 to 1024, got '0'"},
      {{in, dir / "o.exr", "--threads", "1025"},
       "--threads: expects a whole number from 1 to 1024, got '1025'"},
      {{in, dir / "o.exr", "--threads", "two"},
       "--threads: expects a whole number from 1 to 1024, got 'two'"},
      {{in, dir / "o.exr", "--compression", "lzw"},
       "--compression: the openexr writer takes one of none, rle, zip, zips, piz, pxr24, b44, b44a, dwaa, "
       "dwab, "
       "got 'lzw'"},
      {{in, dir / "o.tif", "--compression", "piz"},
       "--compression: the tiff writer takes one of none, lzw, zip, packbits, got 'piz'"},
      {{in, dir / "o.png", "--compression", "zip"},
       "--compression: the png writer offers no choice of compression; drop the option or pick another "
       "output "
       "format"},
      {{in, dir / "o.exr", "--data-type", "uint8"},
       "--data-type: the openexr writer takes one of half, float, got 'uint8'"},
      {{in, dir / "o.exr", "--data-type", "double"},
       "--data-type: expects one of half, float, uint8, uint16, got 'double'"},
      {{in, dir / "o.exr", "--missing", "warn"}, "--missing: expects one of error, skip, got 'warn'"},
      {{in, dir / "o.exr", "--report", "xml"}, "--report: expects one of json, got 'xml'"},
      {{dir / "in.#.exr", dir / "o.#.exr", "--frames", "1,1"},
       "--frames: frame 1 is listed twice (in '1' and '1')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = {"render"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult run = RunMorix(args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "morix: " + c.message + "\n");
    // The input is still the only file, so a refused command has created nothing.
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.1.exr"}));
  }
  // Within range, the cap renders.
  EXPECT_EQ(RunMorix({"render", in, dir / "o.exr", "--threads", "1", "--radius", "3"}).exitCode, 0);
}

// Gives the input two attributes with opposite fates: the description must reach the output, the
// time must not.
void Dated(OIIO::ImageSpec& spec) {
  spec.attribute("DateTime", "2001:02:03 04:05:06");
  spec.attribute("ImageDescription", "plate 12");
}

// Writes an input, renders it with the row's options and reads the result back, so the checks see
// what the file holds and not what was requested. The first row has no overrides and expects zip
// and the input's half type; the others set both options.
TEST(FarmOptions, CompressionAndDataTypeOverridesReadBack) {
  TempDir dir;
  const struct {
    const char* name;
    const char* input;
    OIIO::TypeDesc::BASETYPE inputType;
    const char* output;
    std::vector<std::string> args;
    const char* compression;
    OIIO::TypeDesc::BASETYPE type;
    bool settingsKept;  // the TIFF writer keeps only the attributes it knows
  } cases[] = {
      {"exr_input_kept", "a.exr", OIIO::TypeDesc::HALF, "o1.exr", {}, "zip", OIIO::TypeDesc::HALF, true},
      {"exr_zips_float",
       "a.exr",
       OIIO::TypeDesc::HALF,
       "o2.exr",
       {"--compression", "zips", "--data-type", "float"},
       "zips",
       OIIO::TypeDesc::FLOAT,
       true},
      {"exr_dwab_half",
       "b.exr",
       OIIO::TypeDesc::FLOAT,
       "o3.exr",
       {"--compression", "dwab", "--data-type", "half"},
       "dwab",
       OIIO::TypeDesc::HALF,
       true},
      {"tiff_lzw_uint16",
       "c.tif",
       OIIO::TypeDesc::UINT8,
       "o4.tif",
       {"--compression", "lzw", "--data-type", "uint16"},
       "lzw",
       OIIO::TypeDesc::UINT16,
       false},
      {"tiff_packbits_uint8",
       "d.tif",
       OIIO::TypeDesc::FLOAT,
       "o5.tif",
       {"--compression", "packbits", "--data-type", "uint8"},
       "packbits",
       OIIO::TypeDesc::UINT8,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WritePicture(dir / c.input, 16, 12, 4, c.inputType, Pattern(16, 12, 4), Dated);
    std::vector<std::string> args = {"render", dir / c.input, dir / c.output, "--radius", "2.5",
                                     "--mix",  "40"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult run = RunMorix(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Picture out = ReadPicture(dir / c.output);
    EXPECT_EQ(out.spec.get_string_attribute("compression"), c.compression);
    EXPECT_EQ(out.spec.format.basetype, c.type);
    EXPECT_EQ(out.spec.get_string_attribute("Software"), "morix " MORIX_VERSION_TEXT);
    EXPECT_EQ(out.spec.get_string_attribute("ImageDescription"), "plate 12") << "the input's metadata stays";
    EXPECT_NE(out.spec.get_string_attribute("DateTime"), "2001:02:03 04:05:06")
        << "the input's time does not";
    const std::string settings = out.spec.get_string_attribute("morix:settings");
    if (c.settingsKept) {
      // The trailing space ends the value: "--mix 40 " does not match "--mix 400", which the bare
      // text would.
      EXPECT_NE(settings.find("--radius 2.5 "), std::string::npos) << settings;
      EXPECT_NE(settings.find("--mix 40 "), std::string::npos) << settings;
    }
  }
}

TEST(FarmReport, JsonStringsEscapeWhatJsonCannotHold) {
  const struct {
    const char* name;
    // A std::string and not a plain pointer, because the control_characters row holds a zero byte.
    // Its length of 9 is passed explicitly, or the text would end after the z.
    std::string text;
    std::string json;
  } cases[] = {
      {"plain", "shot.0001.exr", "\"shot.0001.exr\""},
      {"quote_and_backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"control_characters", std::string("t\tn\nz\0x\x1f\x7f", 9), "\"t\\tn\\nz\\u0000x\\u001f\\u007f\""},
      {"utf8_kept", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xac",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xac\""},
      {"stray_byte",
       "a\xff"
       "b",
       "\"a\\ufffdb\""},
      {"overlong_slash", "\xc0\xaf", "\"\\ufffd\\ufffd\""},
      {"surrogate", "\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
      {"cut_sequence", "\xe2\x82", "\"\\ufffd\\ufffd\""},
      {"beyond_unicode", "\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JsonString(c.text), c.json);
  }
}

// The lines a real run prints, names with quotes, control characters and stray bytes among them, each
// checked by a JSON schema validator against docs/report.schema.json and decoded back.
TEST(FarmReport, RealLinesMatchTheSchema) {
  TempDir dir;
  // Holds a quote, a backslash, a control character and a byte that is not valid UTF-8. That last
  // byte cannot survive in JSON, so the script below expects U+FFFD in its place.
  const std::string odd = "we\"ird\\ \x01\xff.";
  WritePicture(dir / (odd + "1.exr"), 8, 8, 4, OIIO::TypeDesc::HALF, Pattern(8, 8, 4));
  // Frame 2 is not written, which gives the range 1-3 its skipped_missing line.
  WritePicture(dir / (odd + "3.exr"), 8, 8, 4, OIIO::TypeDesc::HALF, Pattern(8, 8, 4));
  const std::vector<std::string> args = {"render",
                                         dir / (odd + "#.exr"),
                                         dir / "out.#.exr",
                                         "--frames",
                                         "1-3",
                                         "--missing",
                                         "skip",
                                         "--report",
                                         "json",
                                         "--radius",
                                         "1"};
  ASSERT_EQ(RunMorix(args).exitCode, 0);
  // The run before this has left both outputs complete, so this one reports them as
  // skipped_existing.
  std::vector<std::string> again = args;
  again.push_back("--skip-existing");
  const RunResult run = RunMorix(again);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // And a failed run's summary.
  const RunResult failed =
      RunMorix({"render", dir / "none.#.exr", dir / "out.#.exr", "--frames", "1-2", "--report", "json"});
  ASSERT_EQ(failed.exitCode, 1);
  EXPECT_EQ(run.err.find('{'), std::string::npos) << "the report stays off standard error";

  const std::string lines = dir / "lines.jsonl";
  // The command runs once more without --skip-existing, which yields the rendered lines. The order
  // of the three reports here is the order of the kinds expected at the end.
  std::ofstream(lines, std::ios::binary) << RunMorix(args).out << run.out << failed.out;
  // Checks the schema itself before using it, then validates each line and prints its type with
  // its status, or with the exit code for a summary. The raw string leaves the backslashes for
  // Python to interpret, so the name of frame 1 is compared after JSON decoding.
  const std::string script = R"(
import json, sys, jsonschema
schema = json.load(open(sys.argv[1]))
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)
kinds = []
for line in open(sys.argv[2], encoding="utf-8"):
    record = json.loads(line)
    validator.validate(record)
    kinds.append(record["type"] + ":" + record.get("status", str(record.get("exit_code"))))
    if record["type"] == "frame" and record["frame"] == 1:
        assert record["input"].endswith('we"ird\\ \x01\ufffd.1.exr'), record["input"]
print(" ".join(kinds))
)";
  const std::string scriptPath = dir / "check.py";
  std::ofstream(scriptPath) << script;
  const std::string command = "/usr/bin/python3 '" + scriptPath +
                              "' '" MORIX_SOURCE_DIR "/docs/report.schema.json' '" + lines + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  const int status = ::pclose(pipe);
  ASSERT_EQ(status, 0) << "the schema check failed (scripts/setup installs python3-jsonschema):\n" << output;
  // The first report gives four entries, the second four more, and the failed run just a summary
  // with exit code 1, as it had no frame to report.
  EXPECT_EQ(output,
            "frame:rendered frame:skipped_missing frame:rendered summary:0 "
            "frame:skipped_existing frame:skipped_missing frame:skipped_existing summary:0 summary:1\n");
}

}  // namespace
}  // namespace morix::test
