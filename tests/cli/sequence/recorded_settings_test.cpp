// --skip-existing on a shot resumed with other options: the settings an output records (morix:settings)
// read back through the parameter table and compared with the run's by value, the reason a frame is rendered
// again in the report, and the option listing through which scripts find the options that name files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <utility>

#include "tests/cli/cli_test_support.h"
#include "tools/image_files/output_settings.h"
#include "tools/options/effect_options.h"
#include "tools/sequence/recorded_settings.h"

namespace morix::test {
namespace {

// The run's values for options typed as on the command line: {row, value} numbers, texts for files.
struct Typed {
  // The defaults let a case be written as {} for nothing typed, with numbers alone, or with
  // numbers and texts. The constructor is not explicit, so braces in the tables convert directly.
  Typed(std::map<Param, double> n = {}, std::map<Param, std::string> t = {})
      : numbers(std::move(n)), texts(std::move(t)) {}
  // Toggles are stored as 0 or 1 and choices as their number in the table, the form in which
  // OptionsOf puts them into the values.
  std::map<Param, double> numbers;
  std::map<Param, std::string> texts;
};

// Sets both the value and its typed bit, as a value alone would not say that the option was given.
// Whatever is not listed keeps the default of a fresh EffectOptions.
EffectOptions OptionsOf(const Typed& typed) {
  EffectOptions options;
  for (const auto& [p, v] : typed.numbers) {
    options.values[p] = v;
    options.typed.set(static_cast<size_t>(p));
  }
  for (const auto& [p, t] : typed.texts) {
    options.values.Text(p) = t;
    options.typed.set(static_cast<size_t>(p));
  }
  return options;
}

// The settings text that an output written by this run records.
std::string RecordedBy(const Typed& typed, const OutputChoices& choices = {}) {
  // Goes through MakeOutputSettings, the function that builds an output's attributes, so the round
  // trip tests the recorded text itself and not a copy of its format.
  const OutputSettings settings = MakeOutputSettings("openexr", choices, OptionsOf(typed), "test");
  for (const auto& [name, value] : settings.attributes) {
    if (name == "morix:settings") return value;
  }
  // The failure is recorded and an empty text returned, so the caller goes on and its own checks
  // run against nothing recorded.
  ADD_FAILURE() << "no morix:settings";
  return {};
}

// Runs in `dir` while it lives, as a user who typed relative names there would.
class InFolder {
 public:
  // The working folder belongs to the whole process, so relative names in the tests and in the
  // runs they start here resolve against `dir`.
  explicit InFolder(const std::string& dir) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  // Declare the InFolder after its TempDir: it is then destroyed first, and the process has left
  // the folder before the TempDir goes.
  ~InFolder() { std::filesystem::current_path(before_); }

 private:
  std::filesystem::path before_;
};

// Writes the settings text for a set of options, compares it with the same options as a run, and
// then parses it to check the output choices and the texts one by one.
TEST(RecordedSettings, WhatTheWriterRecordsReadsBackAsTheSameRender) {
  TempDir dir;
  // Spaces and the quote need quoting in the recorded text, and '#' is also the mark of a frame
  // pattern. The file itself is never made.
  const std::string odd = dir / "it's a map #1.exr";
  const struct {
    const char* name;
    Typed typed;
    OutputChoices choices = {};
  } cases[] = {
      {"defaults", {}, {}},
      {"output_choices", {{{Param::RepeatEdgePixels, 0}}}, {"16", "half", "piz", true}},
      {"numbers_and_a_choice",
       {{{Param::Radius, 0.1}, {Param::Quality, 3}, {Param::SamplingRotation, -33.3}}}},
      {"custom_samples", {{{Param::CustomSamples, 77}}}, {}},
      {"toggle_off", {{{Param::RepeatEdgePixels, 0}}}, {}},
      {"iris", {{{Param::IrisBlades, 7}, {Param::BladeCurvature, 0.35}}}, {}},
      {"map_with_spaces_and_quote",
       {{{Param::FocusValue, 0.25}, {Param::InvertMap, 1}},
        {{Param::BlurMap, odd}, {Param::MapChannel, "Y b"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = RecordedBy(c.typed, c.choices);
    const ParamValues run = ResolvedValues(OptionsOf(c.typed));
    // No frame number is given, as none of these cases names a frame of a sequence.
    EXPECT_EQ(RecordedSettingsDiffer(text, run, c.choices, std::nullopt), std::nullopt) << text;
    const RecordedValues parsed = ParseSettingsText(text);
    ASSERT_TRUE(parsed.values) << parsed.error;
    EXPECT_EQ(parsed.choices, c.choices) << text;
    // The texts are also compared as strings, since the check above looks for a different render
    // and not for a different spelling.
    EXPECT_EQ(parsed.values->Text(Param::BlurMap), run.Text(Param::BlurMap)) << text;
    EXPECT_EQ(parsed.values->Text(Param::MapChannel), run.Text(Param::MapChannel)) << text;
  }
}

// One recorded text against the run's values: the same render however it is written, another wherever an
// option that counts differs.
TEST(RecordedSettings, SameRenderByValueNotByText) {
  // The files give the map names something to resolve to: a plain file, the file of frame 7, a
  // folder to step into and out of, and a link to the plain file. They hold a single letter, since
  // the cases are about their paths.
  TempDir dir;
  std::ofstream(dir / "map.exr") << "m";
  std::ofstream(dir / "map.0007.exr") << "m";
  std::filesystem::create_directory(dir / "sub");
  std::filesystem::create_symlink(dir / "map.exr", dir / "link.exr");
  const std::string base = "--quality balanced --radius 60 --aspect 1 --chroma-offset 1";
  // A case is the recorded text, the run's typed options, a frame number for map names with a
  // pattern, and the reason expected. Two texts can be the same render for several reasons:
  // defaults left out or written, numbers equal as floats (0.1 and 0.1 + 1e-12 round to the same
  // one), map options without a map, or --keep-spill while the edges are repeated.
  const struct {
    const char* name;
    std::string recorded;
    Typed run;
    std::optional<int32_t> frame;
    std::optional<std::string> reason;  // unset: the same render
    OutputChoices choices = {};         // the run's
  } cases[] = {
      {"as_written", base, {{{Param::Radius, 60}}}, {}, {}},
      {"unrecorded_options_at_default",
       base,
       {{{Param::Radius, 60}, {Param::IrisBlades, 0}, {Param::EffectMix, 100}}},
       {},
       {}},
      {"a_default_written_out",
       base + " --blades 0 --mix 100.0 --repeat-edges",
       {{{Param::Radius, 60}}},
       {},
       {}},
      {"other_radius", base, {{{Param::Radius, 25}}}, {}, "--radius 60 (this run: --radius 25)"},
      {"unrecorded_option_not_at_default",
       base,
       {{{Param::Radius, 60}, {Param::IrisBlades, 6}}},
       {},
       "--blades 0 (this run: --blades 6)"},
      {"toggled_off",
       base + " --no-repeat-edges",
       {{{Param::Radius, 60}}},
       {},
       "--no-repeat-edges (this run: --repeat-edges)"},
      {"the_float_the_engine_takes", "--radius 0.1", {{{Param::Radius, 0.1 + 1e-12}}}, {}, {}},
      {"a_float_apart",
       "--radius 0.1",
       {{{Param::Radius, 0.1001}}},
       {},
       "--radius 0.1 (this run: --radius 0.1001)"},
      {"samples_select_custom", "--samples 50", {{{Param::Quality, 4}, {Param::CustomSamples, 50}}}, {}, {}},
      {"samples_differ",
       "--quality custom --samples 50",
       {{{Param::CustomSamples, 60}}},
       {},
       "--samples 50 (this run: --samples 60)"},
      {"samples_at_their_default", "--quality custom", {{{Param::CustomSamples, 300}}}, {}, {}},
      {"samples_against_the_quality",
       "--quality high --samples 60",
       {{{Param::Quality, 2}}},
       {},
       "cannot be read: --samples selects the custom quality"},
      {"map_options_without_a_map", "--invert-map --focus-value 3", {}, {}, {}},
      {"relative_map_absolute_run", "--blur-map map.exr", {{}, {{Param::BlurMap, dir / "map.exr"}}}, {}, {}},
      {"dotted_and_linked_map",
       "--blur-map sub/../link.exr",
       {{}, {{Param::BlurMap, dir / "map.exr"}}},
       {},
       {}},
      {"pattern_spelt_otherwise", "--blur-map map.%04d.exr", {{}, {{Param::BlurMap, "map.####.exr"}}}, 7, {}},
      {"other_map",
       "--blur-map " + dir / "map.exr",
       {{}, {{Param::BlurMap, dir / "sub/map.exr"}}},
       {},
       "--blur-map " + dir / "map.exr" + " (this run: --blur-map " + dir / "sub/map.exr" + ")"},
      {"map_dropped", "--blur-map " + dir / "map.exr", {}, {}, "(this run: no --blur-map)"},
      {"focus_value_of_a_map",
       "--blur-map map.exr",
       {{{Param::FocusValue, 0.5}}, {{Param::BlurMap, "map.exr"}}},
       {},
       "--focus-value 0 (this run: --focus-value 0.5)"},
      {"unknown_option",
       base + " --flare 3",
       {{{Param::Radius, 60}}},
       {},
       "cannot be read: '--flare' is no option of this morix"},
      {"value_out_of_range", "--radius 9999", {}, {}, "cannot be read: --radius 9999: expects a number"},
      {"value_missing", "--radius", {}, {}, "cannot be read: --radius has no value"},
      {"quote_not_closed", "--blur-map 'map.exr", {}, {}, "cannot be read: a quote is not closed"},
      // The run's own options that change what an output holds count as the effect's do.
      {"depth_as_recorded", base + " --depth 16", {{{Param::Radius, 60}}}, {}, {}, {"16", {}, {}, false}},
      {"other_depth",
       base + " --depth 16",
       {{{Param::Radius, 60}}},
       {},
       "--depth 16 (this run: --depth float)",
       {"float", {}, {}, false}},
      {"data_type_given_now",
       base,
       {{{Param::Radius, 60}}},
       {},
       "no --data-type (this run: --data-type float)",
       {{}, "float", {}, false}},
      {"compression_dropped",
       base + " --compression zip",
       {{{Param::Radius, 60}}},
       {},
       "--compression zip (this run: no --compression)"},
      {"spill_over_repeated_edges", base + " --keep-spill", {{{Param::Radius, 60}}}, {}, {}},
      {"spill_without_repeated_edges",
       base + " --no-repeat-edges --keep-spill",
       {{{Param::Radius, 60}, {Param::RepeatEdgePixels, 0}}},
       {},
       "--keep-spill (this run: no --keep-spill)"},
      {"choice_without_value", "--data-type", {}, {}, "cannot be read: --data-type has no value"},
  };
  // Entered after the files are made through absolute paths. From here on a recorded map.exr and
  // the run's dir / "map.exr" name the same file.
  InFolder inDir(dir.Path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The run's side goes through ResolvedValues first, so that --samples alone has already
    // selected the custom quality, just as it does for the recorded text.
    const std::optional<std::string> differ =
        RecordedSettingsDiffer(c.recorded, ResolvedValues(OptionsOf(c.run)), c.choices, c.frame);
    if (!c.reason) {
      EXPECT_EQ(differ, std::nullopt);
    } else {
      ASSERT_TRUE(differ.has_value());
      // A substring, because a message may hold more than the case is about; "--radius 9999:
      // expects a number", for example, may go on to give the range. The whole message is printed
      // on a mismatch.
      EXPECT_NE(differ->find(*c.reason), std::string::npos) << *differ;
    }
  }
}

// Several spaces separate words like one, an empty pair of quotes is still a word, and a backslash
// keeps the space after it. The long form in the second case closes the quote, adds an escaped
// quote and opens it again, which yields it's.
TEST(RecordedSettings, WordsSplitAsAShellSplitsThem) {
  const struct {
    std::string text;
    std::vector<std::string> words;
  } cases[] = {
      {"--radius 60  --blur-map m.exr", {"--radius", "60", "--blur-map", "m.exr"}},
      {"--blur-map '/a b/it'\\''s.exr'", {"--blur-map", "/a b/it's.exr"}},
      {"--map-channel ''", {"--map-channel", ""}},
      {"a\\ b", {"a b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SettingsWords(c.text), c.words);
  }
  // The other direction quotes only where needed. A '#' inside a word is harmless to a shell, but
  // at the start of a word it begins a comment, hence the quotes around #1.
  EXPECT_EQ(SettingsWord("/shots/a.####.exr"), "/shots/a.####.exr");
  EXPECT_EQ(SettingsWord("it's"), "'it'\\''s'");
  EXPECT_EQ(SettingsWord("#1"), "'#1'");
}

// The "status" and "reason" of every frame line of a report, by frame number; "-" for no reason.
std::map<int, std::pair<std::string, std::string>> FramesOf(const std::string& report) {
  std::map<int, std::pair<std::string, std::string>> frames;
  // Stepping one past each match makes the next search find the following frame line; lines of
  // other types are passed over. Should a frame appear twice, its later line wins.
  for (size_t at = 0; (at = report.find("{\"type\":\"frame\"", at)) != std::string::npos; ++at) {
    const std::string line = report.substr(at, report.find('\n', at) - at);
    // The offset is the length of the searched key, 8 characters here and 10 for the two below.
    // The colon matters: the line's type is also "frame", but a comma follows it there.
    const size_t frame = line.find("\"frame\":") + 8;
    const size_t status = line.find("\"status\":\"") + 10;
    // A reason is read up to a quote followed by a comma, so it must not be the last field of its
    // line, and escapes inside it stay as they are in the JSON.
    const size_t reason = line.find("\"reason\":\"");
    frames[std::stoi(line.substr(frame))] = {
        line.substr(status, line.find('"', status) - status),
        reason == std::string::npos ? "-"
                                    : line.substr(reason + 10, line.find("\",", reason + 10) - reason - 10)};
  }
  return frames;
}

// RecordSettings receives nothing but the spec, so its text is passed through this variable.
// Assign it before the WritePicture call that uses the function.
std::string g_settings;  // what RecordSettings writes
void RecordSettings(OIIO::ImageSpec& spec) {
  spec.attribute("morix:settings", g_settings);
}

// A shot rendered with relative names, then resubmitted: with the same settings however they are written it
// is left alone, with others every frame is rendered again and says why.
TEST(RecordedSettings, AResubmitRendersAgainOnlyWhatIsNotTheRunsRender) {
  TempDir dir;
  // The inputs are alike, while the maps are flat at 0.25, 0.5 and 0.75, so each frame has a map
  // of its own.
  for (int f : {1, 2, 3}) {
    WritePicture(dir / ("in." + std::to_string(f) + ".exr"), 24, 16, 4, OIIO::TypeDesc::HALF,
                 Pattern(24, 16, 4));
    WritePicture(dir / ("map." + std::to_string(f) + ".exr"), 24, 16, 1, OIIO::TypeDesc::HALF,
                 Flat(24, 16, {0.25f * f}));
  }
  // The shot is first rendered with relative names, so the later case with an absolute map path
  // has a different spelling to match.
  InFolder inDir(dir.Path());
  const std::vector<std::string> shot = {"render",   "in.#.exr", "out.#.exr",  "--frames", "1-3",
                                         "--radius", "3",        "--blur-map", "map.#.exr"};
  ASSERT_EQ(RunMorix(shot).exitCode, 0);
  // Kept from the first render at radius 3, to prove further down that the file really was written
  // again and not merely reported so.
  const Picture first = ReadPicture(dir / "out.2.exr");
  using Frames = std::map<int, std::pair<std::string, std::string>>;
  const Frames skipped = {
      {1, {"skipped_existing", "-"}}, {2, {"skipped_existing", "-"}}, {3, {"skipped_existing", "-"}}};
  // The order of the cases matters, as each starts from the outputs the one before left. The
  // radius goes from 3 to 5, then float is added at radius 5, found again, and dropped; moving a
  // case changes the reasons of those after it.
  const struct {
    const char* name;
    std::vector<std::string> args;  // after the frame list
    Frames frames;
  } cases[] = {
      {"the_same", {"--radius", "3", "--blur-map", "map.#.exr"}, skipped},
      {"defaults_typed",
       {"--radius", "3.0", "--blur-map", "map.#.exr", "--focus-value", "0", "--blades", "0", "--quality",
        "balanced", "--no-invert-map"},
       skipped},
      {"absolute_map", {"--radius", "3", "--blur-map", dir / "map.#.exr"}, skipped},
      {"other_radius",
       {"--radius", "5", "--blur-map", "map.#.exr"},
       {{1, {"rendered", "the output was rendered with --radius 3 (this run: --radius 5)"}},
        {2, {"rendered", "the output was rendered with --radius 3 (this run: --radius 5)"}},
        {3, {"rendered", "the output was rendered with --radius 3 (this run: --radius 5)"}}}},
      // The written type is the run's too: a shot resumed as float leaves no half frame behind.
      {"now_float",
       {"--radius", "5", "--blur-map", "map.#.exr", "--data-type", "float"},
       {{1, {"rendered", "the output was rendered with no --data-type (this run: --data-type float)"}},
        {2, {"rendered", "the output was rendered with no --data-type (this run: --data-type float)"}},
        {3, {"rendered", "the output was rendered with no --data-type (this run: --data-type float)"}}}},
      {"float_again", {"--radius", "5", "--blur-map", "map.#.exr", "--data-type", "float"}, skipped},
      {"back_to_the_inputs_type",
       {"--radius", "5", "--blur-map", "map.#.exr"},
       {{1, {"rendered", "the output was rendered with --data-type float (this run: no --data-type)"}},
        {2, {"rendered", "the output was rendered with --data-type float (this run: no --data-type)"}},
        {3, {"rendered", "the output was rendered with --data-type float (this run: no --data-type)"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"render", "in.#.exr", "out.#.exr", "--frames", "1-3"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--skip-existing", "--report", "json"});
    const RunResult run = RunMorix(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(FramesOf(run.out), c.frames) << run.out;
  }
  EXPECT_NE(ReadPicture(dir / "out.2.exr").pixels, first.pixels) << "rendered again at the new radius";
  // The space after the 5 keeps a value such as 50 or 5.5 from matching.
  EXPECT_NE(ReadPicture(dir / "out.2.exr").spec.get_string_attribute("morix:settings").find("--radius 5 "),
            std::string::npos);

  // A frame written before the iris existed records no iris options: at their defaults it stays complete,
  // and an iris it was not rendered with makes it render again. An output cut short says so too.
  g_settings =
      "--quality balanced --radius 5 --aspect 1 --chroma-offset 1 --highlight-gain 0 --threshold 0 "
      "--softness 10 --jitter 0 --rotation 0 --mix 100 --pixel-aspect 1 --proxy-scale 1 --repeat-edges "
      "--blur-map " +
      dir / "map.#.exr";
  // Replaces frame 1 with a complete picture that carries the older settings text. Its radius and
  // map match the coming run, so the missing iris options are the point under test.
  WritePicture(dir / "out.1.exr", 24, 16, 4, OIIO::TypeDesc::HALF, Pattern(24, 16, 4), RecordSettings);
  // Read into memory before the next line opens the same file with trunc, which empties it at
  // once.
  const std::string cut = ReadFile(dir / "out.3.exr");
  // The temporary stream closes at the end of the statement, so the half file is on disk before
  // the next run looks at it.
  std::ofstream(dir / "out.3.exr", std::ios::binary | std::ios::trunc) << cut.substr(0, cut.size() / 2);
  // Radius 5 without --data-type is what the last case above left in the outputs, so frame 2 needs
  // no work.
  std::vector<std::string> resume = {"render",    "in.#.exr",        "out.#.exr", "--frames",
                                     "1-3",       "--radius",        "5",         "--blur-map",
                                     "map.#.exr", "--skip-existing", "--report",  "json"};
  RunResult run = RunMorix(resume);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The cut frame is rendered again and is complete afterwards. Frame 1 is skipped and so keeps
  // its older settings text, which the next run depends on.
  EXPECT_EQ(FramesOf(run.out), (Frames{{1, {"skipped_existing", "-"}},
                                       {2, {"skipped_existing", "-"}},
                                       {3, {"rendered", "the output is not a complete image"}}}));
  // Adds an iris that frame 1 does not record, and -v so that the reason is also written to the
  // error output.
  resume.insert(resume.end(), {"--blades", "6", "-v"});
  run = RunMorix(resume);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Frame 1 has no --blades in its settings; the message shows the default, 0, as the recorded
  // side.
  EXPECT_EQ(FramesOf(run.out)[1],
            (std::pair<std::string, std::string>{
                "rendered", "the output was rendered with --blades 0 (this run: --blades 6)"}));
  EXPECT_NE(run.err.find("out.1.exr rendered again: the output was rendered with --blades 0"),
            std::string::npos)
      << run.err;
}

// Keyed options give each frame its own values, and each frame is compared with its own: keys that reach the
// same value at a frame leave it, however they are written.
TEST(RecordedSettings, AKeyedResubmitComparesEachFrameWithItsOwnValues) {
  // Radius keys are frame:value pairs with values between them interpolated, so the settings an
  // output records hold the value at its own frame and not the keys.
  TempDir dir;
  for (int f : {1, 2, 3}) {
    WritePicture(dir / ("in." + std::to_string(f) + ".exr"), 16, 12, 4, OIIO::TypeDesc::HALF,
                 Pattern(16, 12, 4));
  }
  // The paths are absolute, so the working folder plays no part here. Every run uses
  // --skip-existing, including the first, which finds no outputs and renders all three frames.
  const auto render = [&dir](const std::string& radius) {
    return RunMorix({"render", dir / "in.#.exr", dir / "out.#.exr", "--frames", "1-3", "--radius", radius,
                     "--skip-existing", "--report", "json"});
  };
  ASSERT_EQ(render("1:2,3:6").exitCode, 0);  // 2, 4 and 6
  using Frames = std::map<int, std::pair<std::string, std::string>>;
  // An added key 2:4 lies on the line from 2 to 6 and changes nothing, so the outputs still hold
  // 2, 4 and 6 for the second case. There, frame 2 becomes 5, halfway from 2 to 8, and frame 3
  // becomes 8, while frame 1 stays at 2.
  const struct {
    const char* radius;
    Frames frames;
  } cases[] = {
      {"1:2,2:4,3:6",
       {{1, {"skipped_existing", "-"}}, {2, {"skipped_existing", "-"}}, {3, {"skipped_existing", "-"}}}},
      {"1:2,3:8",
       {{1, {"skipped_existing", "-"}},
        {2, {"rendered", "the output was rendered with --radius 4 (this run: --radius 5)"}},
        {3, {"rendered", "the output was rendered with --radius 6 (this run: --radius 8)"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.radius);
    const RunResult run = render(c.radius);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(FramesOf(run.out), c.frames) << run.out;
  }
}

// A format that keeps no custom attributes records no settings: its complete output counts as done.
TEST(RecordedSettings, AnOutputWithoutSettingsIsCompleteAsItIs) {
  // The second run asks for another radius, yet the output is skipped: with no recorded settings
  // there is nothing to compare, and being complete is enough.
  TempDir dir;
  WritePicture(dir / "in.exr", 16, 12, 4, OIIO::TypeDesc::HALF, Pattern(16, 12, 4));
  ASSERT_EQ(RunMorix({"render", dir / "in.exr", dir / "out.tif", "--radius", "2"}).exitCode, 0);
  // Guards the premise of the test. If the format did keep the attribute, the skip expected below
  // would no longer follow.
  ASSERT_EQ(ReadPicture(dir / "out.tif").spec.find_attribute("morix:settings"), nullptr)
      << "the TIFF writer now keeps the settings; this case needs another format";
  const RunResult run = RunMorix(
      {"render", dir / "in.exr", dir / "out.tif", "--radius", "4", "--skip-existing", "--report", "json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // A still is reported as frame 0, and without a reason when it is skipped.
  EXPECT_EQ(FramesOf(run.out),
            (std::map<int, std::pair<std::string, std::string>>{{0, {"skipped_existing", "-"}}}));
}

// Runs a script with the system's Python and returns what it prints. The script lives in a TempDir
// that lasts until the function returns, so it exists for the whole run.
std::string RunPython(const std::string& script, const std::vector<std::string>& args) {
  TempDir dir;
  std::ofstream(dir / "check.py") << script;
  std::string command = "/usr/bin/python3 '" + dir / "check.py" + "'";
  // The arguments are set in single quotes for the shell that popen starts, so they must not
  // contain a single quote themselves.
  for (const std::string& a : args) command += " '" + a + "'";
  // Errors are joined to the output, so a Python traceback shows up in the failed comparison of
  // the caller.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return "cannot run python3";
  std::string output;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  // The status is the one pclose returns, not the plain exit code: a script that exits with 1
  // appears as 256 on Linux. The prefix added then makes any exact comparison fail.
  const int status = ::pclose(pipe);
  return status == 0 ? output : "exit " + std::to_string(status) + ": " + output;
}

// A re-rendered frame's line validates against the report's schema, and the schema keeps a reason off the
// lines of skipped frames.
TEST(RecordedSettings, TheReasonMatchesTheSchema) {
  // Rendering at radius 2 and again at 3 yields a real frame line with a reason, so the schema is
  // tested on the command's own output.
  TempDir dir;
  WritePicture(dir / "in.exr", 16, 12, 4, OIIO::TypeDesc::HALF, Pattern(16, 12, 4));
  ASSERT_EQ(RunMorix({"render", dir / "in.exr", dir / "out.exr", "--radius", "2"}).exitCode, 0);
  const RunResult run = RunMorix(
      {"render", dir / "in.exr", dir / "out.exr", "--radius", "3", "--skip-existing", "--report", "json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string lines = dir / "lines.jsonl";
  // The unnamed stream is closed by the end of the statement, so the script finds the whole
  // report.
  std::ofstream(lines) << run.out;
  // Besides validating every line, the script turns the frame line into a skipped one and checks
  // it with and without its reason. Because the second form is valid, the first can only have been
  // refused for the reason. It needs the jsonschema package with Draft202012Validator.
  const std::string output = RunPython(R"(
import json, sys, jsonschema
validator = jsonschema.Draft202012Validator(json.load(open(sys.argv[1])))
for line in open(sys.argv[2]):
    record = json.loads(line)
    validator.validate(record)
    if record["type"] == "frame":
        print(record["status"], record["reason"])
        skipped = dict(record, status="skipped_existing", backend=None, read_ms=0, render_ms=0, write_ms=0)
        print("reason on a skipped frame valid:", validator.is_valid(skipped))
        del skipped["reason"]
        print("skipped frame valid:", validator.is_valid(skipped))
)",
                                       {MORIX_SOURCE_DIR "/docs/report.schema.json", lines});
  EXPECT_EQ(output,
            "rendered the output was rendered with --radius 2 (this run: --radius 3)\n"
            "reason on a skipped frame valid: False\n"
            "skipped frame valid: True\n");
}

// The listing says which options take a value and which name files: the table's file rows and the command's
// own, so that a script passing options through needs no list of its own.
TEST(RecordedSettings, TheOptionListingNamesTheFileOptions) {
  // The listing is asked for without input or output names and must still succeed.
  const RunResult run = RunMorix({"render", "--list-options", "json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  TempDir dir;
  std::ofstream(dir / "listing.json") << run.out;
  // A sorted set, to match the order of Python's sorted() in the script.
  std::set<std::string> fileRows;
  for (const ParamRow& row : kParamRows) {
    // Takes file rows that the command line shows, so a new file option in the table enters the
    // expected text by itself.
    if (row.kind == ParamKind::File && Shows(row, kShownByCli))
      fileRows.insert(std::string("--") + row.cli.option);
  }
  std::string expected;
  for (const std::string& name : fileRows) expected += (expected.empty() ? "" : " ") + name;
  // The script enters an option under each of its names, so a second name of a file option would
  // be printed too. --radius-out is left out of the sorted names because it is the command's own
  // and not taken from the table; the loop at the end checks it. For a flag such as -q the listing
  // has a null value, which Python prints as None.
  const std::string output = RunPython(R"(
import json, sys
listing = json.load(open(sys.argv[1]))
options = {name: o for o in listing["options"] for name in o["names"]}
print(" ".join(a["name"] for a in listing["arguments"] if a["file"]),
      " ".join(sorted(n for n, o in options.items() if o["file"] and n != "--radius-out")))
for name in ("--radius", "--frames", "--map-channel", "-q", "--skip-existing", "--radius-out"):
    print(name, options[name]["value"], options[name]["file"])
)",
                                       {dir / "listing.json"});
  EXPECT_EQ(output, "IN OUT " + expected +
                        "\n--radius PX False\n--frames LIST False\n--map-channel NAME False\n-q None False\n"
                        "--skip-existing None False\n--radius-out FILE True\n");
  // Compares against literal names, as the check above would also pass if the table and the
  // listing both lacked file options. The two names are neighbours in sorted order.
  EXPECT_NE(expected.find("--blur-map --depth-map"), std::string::npos) << expected;

  // An unknown format is a usage error with exit code 2, and nothing goes to the standard output,
  // where a script would read the listing.
  const RunResult wrong = RunMorix({"render", "--list-options", "yaml"});
  EXPECT_EQ(wrong.exitCode, 2);
  EXPECT_EQ(wrong.out, "");
}

}  // namespace
}  // namespace morix::test
