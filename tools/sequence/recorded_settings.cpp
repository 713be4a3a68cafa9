/*
 * Decides whether the settings text recorded in an output describes the render a frame would get
 * now. RecordedSettingsDiffer has ParseSettingsText split the text into words, match them to
 * parameter rows or output choices, check the values and resolve them. It then walks the rows,
 * comparing both sets of values, and joins the differences into one sentence. A text that cannot
 * be parsed yields a reason too, so it is not taken for a match. Apart from the file lookups in
 * ResolvedFile, the result rests on the arguments and the option tables.
 */
#include "tools/sequence/recorded_settings.h"

#include <filesystem>
#include <system_error>

#include "tools/cli_errors.h"
#include "tools/image_files/output_settings.h"
#include "tools/options/effect_options.h"
#include "tools/options/option_values.h"
#include "tools/sequence/frame_sequence.h"

namespace morix {
namespace {

// The row whose option is `name` (without dashes), and whether it was named in its "no-" form.
const ParamRow* RowNamed(std::string_view name, bool& off) {
  off = false;
  // Looks through the depth-of-field rows as well, because whether the text names a map is not
  // known until all of it is parsed.
  for (const ParamRow* row : CliRows(true)) {
    if (name == row->cli.option) return row;
    if (row->kind == ParamKind::Toggle && name.starts_with("no-") && name.substr(3) == row->cli.option) {
      off = true;
      return row;
    }
  }
  return nullptr;
}

// The check of the command line's parser for a value of `row`: empty when `text` is one.
std::string CheckValue(const ParamRow& row, const std::string& text) {
  switch (row.kind) {
    case ParamKind::Choice:
      return ChoiceIndex(row.param, text) < 0 ? "is no choice of --" + std::string(row.cli.option) : "";
    case ParamKind::Integer:
      return CheckWholeNumberIn(text, row.valid);
    case ParamKind::Number:
    case ParamKind::Angle:
      return CheckNumberIn(text, row.valid.first.lo, row.valid.first.hi);
    case ParamKind::File:
      return CheckFileName(text);
    case ParamKind::Channel:
      return CheckChannelName(text);
    case ParamKind::Point:
      return CheckPixel(text);
    // These kinds take no value text here; a toggle's value comes from the form of its name, in
    // ParseSettingsText.
    case ParamKind::Toggle:
    case ParamKind::Control:
    case ParamKind::Layer:
    case ParamKind::GroupStart:
    case ParamKind::GroupEnd:
      break;
  }
  return {};
}

// Stores a text that CheckValue has already accepted for the same row. The parse results are
// dereferenced without a test, so the check has to come first.
void SetValue(const ParamRow& row, const std::string& text, ParamValues& values) {
  switch (row.kind) {
    case ParamKind::Choice:
      values[row.param] = ChoiceIndex(row.param, text);
      break;
    case ParamKind::Integer:
    case ParamKind::Number:
    case ParamKind::Angle:
      values[row.param] = *ParseFiniteNumber(text);
      break;
    case ParamKind::File:
    case ParamKind::Channel:
      values.Text(row.param) = text;
      break;
    case ParamKind::Point: {
      const auto pixel = ParsePixel(text);
      values.Point(row.param) = PixelPoint{pixel->first, pixel->second};
      break;
    }
    case ParamKind::Toggle:
    case ParamKind::Control:
    case ParamKind::Layer:
    case ParamKind::GroupStart:
    case ParamKind::GroupEnd:
      break;
  }
}

// Compares one row the way its kind is used, not by the stored doubles or the spelling. Kinds that
// hold no value are the same by definition, so they never add a difference.
bool SameValue(const ParamRow& row, const ParamValues& a, const ParamValues& b,
               std::optional<int32_t> frame) {
  const Param p = row.param;
  switch (row.kind) {
    case ParamKind::Choice:
      return ClampedChoice(a, p) == ClampedChoice(b, p);
    case ParamKind::Integer:
      // The cast drops the fraction, so 8 and 8.9 are the same count.
      return static_cast<int32_t>(a[p]) == static_cast<int32_t>(b[p]);
    case ParamKind::Number:
    case ParamKind::Angle:
      // Values that differ only beyond float precision are the same: 25 and 25.0000001 both become
      // 25.0f.
      return static_cast<float>(a[p]) == static_cast<float>(b[p]);
    case ParamKind::Toggle:
      return (a[p] != 0.0) == (b[p] != 0.0);
    case ParamKind::File:
      // Equal texts need no file system lookup. Otherwise the resolved names decide: at frame 7,
      // "d.####.exr" and "d.0007.exr" mean the same file.
      return a.Text(p) == b.Text(p) || ResolvedFile(a.Text(p), frame) == ResolvedFile(b.Text(p), frame);
    case ParamKind::Channel:
      return a.Text(p) == b.Text(p);
    case ParamKind::Point:
      return a.Point(p) == b.Point(p);
    case ParamKind::Control:
    case ParamKind::Layer:
    case ParamKind::GroupStart:
    case ParamKind::GroupEnd:
      break;
  }
  return true;
}

// The option as a reason names it: its text, or "no --blur-map" for a file, channel or point not given.
std::string Described(const ParamRow& row, const ParamValues& values) {
  const bool none =
      ((row.kind == ParamKind::File || row.kind == ParamKind::Channel) && values.Text(row.param).empty()) ||
      (row.kind == ParamKind::Point && !values.Point(row.param));
  return none ? "no --" + std::string(row.cli.option) : OptionText(row, values);
}

// The output choices that take a value, by option.
struct ChoiceOption {
  std::string_view option;
  // A pointer to the member, so that ParseSettingsText and ChoicesDiffer both work from this one
  // table and a row added to it is read and compared alike.
  std::optional<std::string> OutputChoices::*value;
};
constexpr ChoiceOption kChoiceOptions[] = {{"--depth", &OutputChoices::depth},
                                           {"--data-type", &OutputChoices::dataType},
                                           {"--compression", &OutputChoices::compression}};

const ChoiceOption* ChoiceNamed(std::string_view word) {
  for (const ChoiceOption& choice : kChoiceOptions) {
    if (word == choice.option) return &choice;
  }
  return nullptr;
}

// One output choice as a reason names it: "--data-type half", or "no --data-type".
std::string DescribedChoice(std::string_view option, const std::optional<std::string>& value) {
  return value ? std::string(option) + " " + *value : "no " + std::string(option);
}

// The output choices that differ, as a reason lists them ("--depth 16 (this run: no --depth)").
std::vector<std::string> ChoicesDiffer(const OutputChoices& before, const OutputChoices& now,
                                       bool spillCounts) {
  std::vector<std::string> differences;
  for (const ChoiceOption& choice : kChoiceOptions) {
    const std::optional<std::string>& was = before.*choice.value;
    const std::optional<std::string>& is = now.*choice.value;
    // Compares the optionals themselves, so a choice left out differs from one typed with any
    // value.
    if (was != is) {
      differences.push_back(DescribedChoice(choice.option, was) +
                            " (this run: " + DescribedChoice(choice.option, is) + ")");
    }
  }
  if (spillCounts && before.keepSpill != now.keepSpill) {
    differences.push_back(std::string(before.keepSpill ? "" : "no ") +
                          "--keep-spill (this run: " + (now.keepSpill ? "" : "no ") + "--keep-spill)");
  }
  return differences;
}

}  // namespace

// Scans once, building `word` until a blank ends it. Quoted and escaped pieces join whatever they
// touch: 'it'\''s' adds "it", then the escaped quote, then "s", and comes out as the single word
// it's.
std::optional<std::vector<std::string>> SettingsWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  // Tracked apart from the word's length, so that a pair of quotes with nothing between them still
  // gives an empty word.
  bool inWord = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is cleared before the next word is
      // built.
      word.clear();
      inWord = false;
    } else if (c == '\'') {
      const size_t close = text.find('\'', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      word.append(text.substr(i + 1, close - i - 1));
      inWord = true;
      // Leaves i on the closing quote; the loop's own increment steps past it.
      i = close;
    } else if (c == '\\' && i + 1 < text.size()) {
      word += text[++i];
      inWord = true;
    } else {
      // A backslash at the very end of the text also lands here and is kept, as nothing follows
      // for it to escape.
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

// Reads the words from left to right and stops at the first one it cannot accept, returning the
// reason with `values` unset. An option named twice keeps its last value.
RecordedValues ParseSettingsText(std::string_view text) {
  const std::optional<std::vector<std::string>> words = SettingsWords(text);
  if (!words) return {std::nullopt, {}, "a quote is not closed"};
  EffectOptions recorded;
  OutputChoices choices;
  for (size_t i = 0; i < words->size(); ++i) {
    const std::string& word = (*words)[i];
    if (word == "--keep-spill") {
      choices.keepSpill = true;
      continue;
    }
    if (const ChoiceOption* choice = ChoiceNamed(word)) {
      if (i + 1 >= words->size()) return {std::nullopt, {}, word + " has no value"};
      // The next word is taken as the value whatever it looks like, so one that begins with dashes
      // is not read as an option.
      choices.*choice->value = (*words)[++i];
      continue;
    }
    bool off = false;
    const ParamRow* row = word.starts_with("--") ? RowNamed(std::string_view(word).substr(2), off) : nullptr;
    if (row == nullptr) return {std::nullopt, {}, "'" + word + "' is no option of this morix"};
    if (row->kind == ParamKind::Toggle) {
      recorded.values[row->param] = off ? 0.0 : 1.0;
    } else {
      if (i + 1 >= words->size()) return {std::nullopt, {}, word + " has no value"};
      const std::string& value = (*words)[++i];
      const std::string error = CheckValue(*row, value);
      if (!error.empty()) return {std::nullopt, {}, word + " " + value + ": " + error};
      SetValue(*row, value, recorded.values);
    }
    // Set for a toggle's "no-" form too: switching it off counts as naming it.
    recorded.typed.set(static_cast<size_t>(row->param));
  }
  // Resolving can still refuse values that each passed their own check; the CliError becomes the
  // reason instead of leaving the function.
  try {
    return {ResolvedValues(recorded), choices, {}};
  } catch (const CliError& e) {
    return {std::nullopt, {}, e.what()};
  }
}

std::string ResolvedFile(const std::string& text, std::optional<int32_t> frame) {
  if (text.empty()) return text;
  std::string path = text;
  if (frame) {
    if (const std::optional<FramePattern> pattern = FindFramePattern(text))
      path = FramePath(*pattern, *frame);
  }
  std::error_code error;
  const std::filesystem::path resolved =
      std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
  // When the name cannot be resolved, RecordedPath supplies the text to compare, so a file system
  // error does not stop the comparison.
  return error ? RecordedPath(path) : resolved.string();
}

// Returns nullopt only when no row and no output choice differs; otherwise all differences are
// listed, not just the first.
std::optional<std::string> RecordedSettingsDiffer(std::string_view recorded, const ParamValues& frameValues,
                                                  const OutputChoices& choices,
                                                  std::optional<int32_t> frame) {
  const RecordedValues parsed = ParseSettingsText(recorded);
  if (!parsed.values) return "the output's recorded settings cannot be read: " + parsed.error;
  const ParamValues& before = *parsed.values;
  std::string differences;
  // A map on one side is enough to bring in the depth-of-field rows, so a map added or dropped
  // since the output was written can show up.
  for (const ParamRow* row : CliRows(HasDefocusMap(before) || HasDefocusMap(frameValues))) {
    // An option that either side does not count is passed over, even if its stored values differ.
    if (!Counts(before, row->param) || !Counts(frameValues, row->param)) continue;
    if (SameValue(*row, before, frameValues, frame)) continue;
    differences += (differences.empty() ? "" : ", ") + Described(*row, before) +
                   " (this run: " + Described(*row, frameValues) + ")";
  }
  const bool spillCounts =
      before[Param::RepeatEdgePixels] == 0.0 || frameValues[Param::RepeatEdgePixels] == 0.0;
  for (const std::string& difference : ChoicesDiffer(parsed.choices, choices, spillCounts))
    differences += (differences.empty() ? "" : ", ") + difference;
  if (differences.empty()) return std::nullopt;
  return "the output was rendered with " + differences;
}

}  // namespace morix
