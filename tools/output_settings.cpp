/*
 * Builds what an image writer is told besides the pixels: compression, data type and metadata that
 * records the effect's settings as command-line options. MakeOutputSettings checks each requested
 * choice against the names listed for the format, then attaches the text from SettingsText.
 * WithSettingsOf later swaps that text for another effect's and leaves the rest alone. A choice
 * that the format does not offer ends in a usage error.
 */
#include "tools/output_settings.h"

#include <cstdio>

#include "tools/cli_errors.h"

namespace morix {
namespace {

std::string List(const std::vector<std::string_view>& names) {
  std::string list;
  for (std::string_view name : names) list += (list.empty() ? "" : ", ") + std::string(name);
  return list;
}

// Whatever is not matched becomes UINT16, so the name must first have passed the check against
// DataTypeNames. A type added there needs a line here.
OIIO::TypeDesc TypeOf(std::string_view name) {
  if (name == "half") return OIIO::TypeDesc::HALF;
  if (name == "float") return OIIO::TypeDesc::FLOAT;
  if (name == "uint8") return OIIO::TypeDesc::UINT8;
  return OIIO::TypeDesc::UINT16;
}

// The choice `value` of option `flag` among `names`, or a usage error that lists them for the format.
void CheckChoiceFor(const char* flag, const std::string& value, const std::vector<std::string_view>& names,
                    const std::string& formatName) {
  // An empty list means that the format has no such choice at all, which gets its own message
  // instead of "takes one of" followed by nothing.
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

// Nine significant digits are enough to bring any float back exactly, while short values stay
// short: 0.5 is written "0.5".
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

// Keys as typed: FRAME:VALUE,... (a point's FRAME:X,Y,...).
std::string KeysText(const EffectOptions& effect, Param p) {
  const size_t i = static_cast<size_t>(p);
  std::string text;
  // Keys at frames 1 and 24 with values 5 and 12.5 give "1:5,24:12.5". A point takes its Y from
  // keysY at the same index, so the two lists must run in step.
  for (size_t k = 0; k < effect.keys[i].size(); ++k) {
    text +=
        (k == 0 ? "" : ",") + std::to_string(effect.keys[i][k].frame) + ":" + Number(effect.keys[i][k].value);
    if (RowOf(p).kind == ParamKind::Point) text += "," + Number(effect.keysY[i][k].value);
  }
  return text;
}

}  // namespace

// Walks the command-line rows in their order and appends one option for each row that applies,
// with a space in front. The values are the resolved ones, so many settings appear even when the
// user did not type them.
std::string SettingsText(const EffectOptions& effect) {
  const ParamValues values = ResolvedValues(effect);
  std::string text;
  // Through a lens the blur follows from the lens; --radius would be refused with it.
  const bool lens = HasDefocusMap(values) && effect.typed.test(static_cast<size_t>(Param::FocalLength));
  for (const ParamRow* row : CliRows(HasDefocusMap(values))) {
    const std::string flag = std::string(" --") + row->cli.option;
    const double value = values[row->param];
    // Rows marked defocus are written only when typed, so their defaults do not show up in the
    // text.
    if (row->defocus && !effect.typed.test(static_cast<size_t>(row->param))) continue;
    if (lens && row->param == Param::Radius) continue;
    // Keys take the place of the single value: the row is written as its key list and the switch
    // below is skipped.
    if (!effect.keys[static_cast<size_t>(row->param)].empty()) {
      text += flag + " " + KeysText(effect, row->param);
      continue;
    }
    switch (row->kind) {
      case ParamKind::Choice:
        text += flag + " " + std::string(ChoiceAt(row->choiceNames, ClampedChoice(values, row->param)));
        break;
      case ParamKind::Integer:
        // A negative onlyWithChoice means that the row depends on no choice. A row that does
        // depend on one is written only if typed, since its default may not belong with the
        // current choice.
        if (row->onlyWithChoice < 0 || effect.typed.test(static_cast<size_t>(row->param))) {
          text += flag + " " + std::to_string(static_cast<int32_t>(value));
        }
        break;
      case ParamKind::Number:
      case ParamKind::Angle:
        text += flag + " " + Number(value);
        break;
      case ParamKind::Toggle:
        // Both states are spelt out, as "--name" or "--no-name", so the text does not depend on
        // the toggle's default.
        text += value != 0.0 ? flag : std::string(" --no-") + row->cli.option;
        break;
      case ParamKind::File:
      case ParamKind::Channel:
        text += flag + " " + values.Text(row->param);
        break;
      case ParamKind::Point: {
        // A point without a value is written as a default PixelPoint.
        const PixelPoint at = values.Point(row->param).value_or(PixelPoint{});
        text += flag + " " + std::to_string(at.x) + "," + std::to_string(at.y);
        break;
      }
      case ParamKind::Control:  // the host's rows only
      case ParamKind::Layer:
      case ParamKind::GroupStart:
      case ParamKind::GroupEnd:
        break;
    }
  }
  // Drops the space in front of the first option. At least one row must have been written, because
  // substr(1) throws on an empty string.
  return text.substr(1);
}

// Works on its own copy of the settings and overwrites the attribute only where it already exists;
// it adds none.
OutputSettings WithSettingsOf(OutputSettings settings, const EffectOptions& effect) {
  for (auto& [name, value] : settings.attributes) {
    if (name == "morix:settings") value = SettingsText(effect);
  }
  return settings;
}

// Format names are compared exactly. For any format not listed, such as "png", the empty result
// makes CheckChoiceFor refuse --compression.
std::vector<std::string_view> CompressionNames(std::string_view formatName) {
  if (formatName == "openexr") {
    return {"none", "rle", "zip", "zips", "piz", "pxr24", "b44", "b44a", "dwaa", "dwab"};
  }
  if (formatName == "tiff") return {"none", "lzw", "zip", "packbits"};
  return {};
}

// Each name returned here must be one that TypeOf maps, since MakeOutputSettings passes an
// accepted name straight to it.
std::vector<std::string_view> DataTypeNames(std::string_view formatName) {
  if (formatName == "openexr") return {"half", "float"};
  if (formatName == "tiff") return {"uint8", "uint16", "half", "float"};
  if (formatName == "png") return {"uint8", "uint16"};
  return {};
}

OutputSettings MakeOutputSettings(const std::string& formatName,
                                  const std::optional<std::string>& compression,
                                  const std::optional<std::string>& dataType, const EffectOptions& effect,
                                  std::string_view version) {
  OutputSettings settings;
  // An option that was not given leaves its field at the default of OutputSettings. The check
  // comes before the assignment, so a refused name is never stored.
  if (compression) {
    CheckChoiceFor("--compression", *compression, CompressionNames(formatName), formatName);
    settings.compression = *compression;
  }
  if (dataType) {
    CheckChoiceFor("--data-type", *dataType, DataTypeNames(formatName), formatName);
    settings.dataType = TypeOf(*dataType);
  }
  settings.attributes.emplace_back("Software", "morix " + std::string(version));
  // WithSettingsOf finds this attribute by its name, so the two spellings must stay the same.
  settings.attributes.emplace_back("morix:settings", SettingsText(effect));
  return settings;
}

// Matches whole names, case included, so a prefixed name needs its own entry beside the bare one.
// Offsets and sub-seconds are listed with the dates because they only qualify a time.
bool IsCreationTimeAttribute(std::string_view name) {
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
