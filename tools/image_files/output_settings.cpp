/*
 * Turns a render's settings into what its output files carry: the writer's compression and data
 * type overrides, and a line of option text that records how the output was made.
 * MakeOutputSettings checks the choices against the per-format name tables, then stores that text
 * as an attribute. The text comes from RecordedText, which joins the effect's options, built row
 * by row from the option table, to the output choices. WithSettingsOf later swaps in the text for
 * another set of options and leaves the rest of the settings as they were.
 */
#include "tools/image_files/output_settings.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "tools/cli_errors.h"

namespace morix {
namespace {

std::string List(const std::vector<std::string_view>& names) {
  std::string list;
  for (std::string_view name : names) list += (list.empty() ? "" : ", ") + std::string(name);
  return list;
}

// Falls through to UINT16 for any name it does not test for, so the name has to pass
// CheckChoiceFor first; "uint16" is then the one name left for the last line.
OIIO::TypeDesc TypeOf(std::string_view name) {
  if (name == "half") return OIIO::TypeDesc::HALF;
  if (name == "float") return OIIO::TypeDesc::FLOAT;
  if (name == "uint8") return OIIO::TypeDesc::UINT8;
  return OIIO::TypeDesc::UINT16;
}

// The choice `value` of option `flag` among `names`, or a usage error that lists them for the format.
void CheckChoiceFor(const char* flag, const std::string& value, const std::vector<std::string_view>& names,
                    const std::string& formatName) {
  // An empty table means the format has nothing to choose, so the message says to drop the option
  // instead of listing no names: --compression with "png" ends here, while --data-type with "png"
  // goes on to the search.
  if (names.empty()) {
    throw UsageError(std::string(flag) + ": the " + formatName + " writer offers no choice of " +
                     (std::string_view(flag) == "--compression" ? "compression" : "data type") +
                     "; drop the option or pick another output format");
  }
  for (std::string_view name : names) {
    if (name == value) return;
  }
  throw UsageError(std::string(flag) + ": the " + formatName + " writer takes one of " + List(names) +
                   ", got '" + value + "'");
}

// Nine significant digits are enough to bring back any float exactly, and %g drops trailing zeros:
// 60.0 gives "60" and 0.25 gives "0.25". The longest result, with sign, point and exponent, fits
// well within the buffer.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

// Keys as typed: FRAME:VALUE,... (a point's FRAME:X,Y,...).
std::string KeysText(const EffectOptions& effect, Param p) {
  const size_t i = static_cast<size_t>(p);
  std::string text;
  for (size_t k = 0; k < effect.keys[i].size(); ++k) {
    if (k > 0) text += ',';
    text += std::to_string(effect.keys[i][k].frame);
    text += ':';
    text += Number(effect.keys[i][k].value);
    // A point keeps its x in `keys` and its y in `keysY` under the same index, so both lists must
    // be equally long. A key at frame 10 with x 320 and y 240 becomes "10:320,240".
    if (RowOf(p).kind == ParamKind::Point) {
      text += ',';
      text += Number(effect.keysY[i][k].value);
    }
  }
  return text;
}

}  // namespace

std::string SettingsWord(std::string_view text) {
  const auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_./:=@%+,-#").find(c) != std::string_view::npos;
  };
  // An empty word would vanish from the command line, so it is written as ''. A leading # would
  // start a shell comment, though # is plain further in. Bytes outside ASCII are not plain either,
  // so a name with accented letters is quoted.
  bool quote = text.empty() || text[0] == '#';
  for (char c : text) quote = quote || !plain(c);
  if (!quote) return std::string(text);
  std::string word = "'";
  // A single quote cannot be escaped inside single quotes, so each one closes the word, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

std::string RecordedPath(const std::string& path) {
  if (path.empty()) return path;
  std::error_code error;
  // With the error code overload a failure, such as a current folder that is gone, throws no
  // filesystem error; the path is then recorded as typed. Normalising works on the text alone:
  // /shots/a/../b.exr becomes /shots/b.exr.
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

std::string OptionText(const ParamRow& row, const ParamValues& values) {
  const std::string flag = std::string("--") + row.cli.option;
  const double value = values[row.param];
  switch (row.kind) {
    case ParamKind::Choice:
      return flag + " " + std::string(ChoiceAt(row.choiceNames, ClampedChoice(values, row.param)));
    case ParamKind::Integer:
      return flag + " " + std::to_string(static_cast<int32_t>(value));
    case ParamKind::Number:
    case ParamKind::Angle:
      return flag + " " + Number(value);
    case ParamKind::Toggle:
      // Both states are spelt out, so an off toggle is recorded as its --no- form and does not
      // depend on the default when the text is used again.
      return value != 0.0 ? flag : std::string("--no-") + row.cli.option;
    case ParamKind::File:
      return flag + " " + SettingsWord(RecordedPath(values.Text(row.param)));
    case ParamKind::Channel:
      return flag + " " + SettingsWord(values.Text(row.param));
    case ParamKind::Point: {
      const PixelPoint at = values.Point(row.param).value_or(PixelPoint{});
      return flag + " " + std::to_string(at.x) + "," + std::to_string(at.y);
    }
    // These kinds leave the switch and give an empty string, which SettingsText takes as nothing
    // to add.
    case ParamKind::Control:  // the host's rows only
    case ParamKind::Layer:
    case ParamKind::GroupStart:
    case ParamKind::GroupEnd:
      break;
  }
  return {};
}

std::string SettingsText(const EffectOptions& effect) {
  const ParamValues values = ResolvedValues(effect);
  std::string text;
  // Through a lens the blur follows from the lens; --radius would be refused with it.
  const bool lens = HasDefocusMap(values) && effect.typed.test(static_cast<size_t>(Param::FocalLength));
  for (const ParamRow* row : CliRows(HasDefocusMap(values))) {
    const bool typed = effect.typed.test(static_cast<size_t>(row->param));
    if (row->defocus && !typed) continue;
    // Tested before the keys, so a keyed radius is left out with a lens as well.
    if (lens && row->param == Param::Radius) continue;
    // Keys replace the single value, and a keyed row is written here before the checks below can
    // skip it.
    if (!effect.keys[static_cast<size_t>(row->param)].empty()) {
      text += " --" + std::string(row->cli.option) + " " + KeysText(effect, row->param);
      continue;
    }
    if (row->kind == ParamKind::Integer && row->onlyWithChoice >= 0 && !typed) continue;
    // An empty name is the file's own choice, which the option cannot say.
    const bool named = row->kind == ParamKind::File || row->kind == ParamKind::Channel;
    if (named && values.Text(row->param).empty()) continue;
    const std::string option = OptionText(*row, values);
    if (!option.empty()) text += " " + option;
  }
  // Each option was added with a space before it; this drops the first one, so the text starts at
  // its first "--".
  return text.substr(1);
}

std::string OutputChoicesText(const OutputChoices& choices) {
  std::string text;
  if (choices.depth) text += " --depth " + SettingsWord(*choices.depth);
  if (choices.dataType) text += " --data-type " + SettingsWord(*choices.dataType);
  if (choices.compression) text += " --compression " + SettingsWord(*choices.compression);
  if (choices.keepSpill) text += " --keep-spill";
  return text;
}

std::string RecordedText(const EffectOptions& effect, const OutputChoices& choices) {
  // No separator is needed: the first part ends without a space, and the second is empty or starts
  // with one, as in "--radius 60" followed by " --depth 16".
  return SettingsText(effect) + OutputChoicesText(choices);
}

OutputSettings WithSettingsOf(OutputSettings settings, const EffectOptions& effect,
                              const OutputChoices& choices) {
  // `settings` is a copy, so the caller's object keeps its own text. An existing entry is
  // rewritten and none is added, so the name must match the one MakeOutputSettings stores;
  // "Software" stays as it is.
  for (auto& [name, value] : settings.attributes) {
    if (name == "morix:settings") value = RecordedText(effect, choices);
  }
  return settings;
}

// Names are matched exactly, and an unknown format gets the same empty list as one without a
// choice. The views point at string literals, so they stay valid after the call.
std::vector<std::string_view> CompressionNames(std::string_view formatName) {
  if (formatName == "openexr") {
    return {"none", "rle", "zip", "zips", "piz", "pxr24", "b44", "b44a", "dwaa", "dwab"};
  }
  if (formatName == "tiff") return {"none", "lzw", "zip", "packbits"};
  return {};
}

std::vector<std::string_view> DataTypeNames(std::string_view formatName) {
  if (formatName == "openexr") return {"half", "float"};
  if (formatName == "tiff") return {"uint8", "uint16", "half", "float"};
  if (formatName == "png") return {"uint8", "uint16"};
  return {};
}

OutputSettings MakeOutputSettings(const std::string& formatName, const OutputChoices& choices,
                                  const EffectOptions& effect, std::string_view version) {
  OutputSettings settings;
  if (choices.compression) {
    // The check throws before the value is stored, so a name that the format does not take gets
    // into neither the settings nor the recorded text.
    CheckChoiceFor("--compression", *choices.compression, CompressionNames(formatName), formatName);
    settings.compression = *choices.compression;
  }
  if (choices.dataType) {
    CheckChoiceFor("--data-type", *choices.dataType, DataTypeNames(formatName), formatName);
    settings.dataType = TypeOf(*choices.dataType);
  }
  settings.attributes.emplace_back("Software", "morix " + std::string(version));
  settings.attributes.emplace_back("morix:settings", RecordedText(effect, choices));
  return settings;
}

bool IsCreationTimeAttribute(std::string_view name) {
  // The comparison is exact and case-sensitive. The capture date and its offset are listed both
  // with and without the "openexr:" prefix, so either spelling is caught.
  static constexpr std::string_view kNames[] = {"DateTime",
                                                "capDate",
                                                "openexr:capDate",
                                                "utcOffset",
                                                "openexr:utcOffset",
                                                "Exif:DateTimeOriginal",
                                                "Exif:DateTimeDigitized",
                                                "Exif:OffsetTime",
                                                "Exif:OffsetTimeOriginal",
                                                "Exif:OffsetTimeDigitized",
                                                "Exif:SubsecTime",
                                                "Exif:SubsecTimeOriginal",
                                                "Exif:SubsecTimeDigitized"};
  for (std::string_view n : kNames) {
    if (n == name) return true;
  }
  return false;
}

}  // namespace morix
