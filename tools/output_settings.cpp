/*
 * Checks the requested compression and data type against what the output format offers, then
 * gathers them with two metadata strings into an OutputSettings. MakeOutputSettings leads: the
 * name tables feed CheckChoiceFor, which throws before an unlisted value can be stored.
 * IsCreationTimeAttribute stands apart as a plain name lookup.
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

// Every name not tested here becomes UINT16, so callers must first check it against DataTypeNames,
// where "uint16" is the only name left over. A name added to that table needs a case here too, or
// it would silently select 16-bit integers.
OIIO::TypeDesc TypeOf(std::string_view name) {
  if (name == "half") return OIIO::TypeDesc::HALF;
  if (name == "float") return OIIO::TypeDesc::FLOAT;
  if (name == "uint8") return OIIO::TypeDesc::UINT8;
  return OIIO::TypeDesc::UINT16;
}

// The choice `value` of option `flag` among `names`, or a usage error that lists them for the format.
void CheckChoiceFor(const char* flag, const std::string& value, const std::vector<std::string_view>& names,
                    const std::string& formatName) {
  // An empty table refuses every value, even "none". PNG, for example, has data types to choose
  // from but no compression, so --compression fails here while --data-type goes on to the loop
  // below.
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

// Nine significant digits identify any single-precision value, so reading the text back as a float
// restores it exactly: 0.1f is written as 0.100000001.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

// The effect's settings as the command line that gives them, so that a frame can be rendered again.
std::string SettingsText(const EffectOptions& effect) {
  // An explicit quality is kept as given. Without one, a sample count makes it "custom", so 64
  // samples alone give "--quality custom --samples 64"; with neither it is "balanced".
  std::string text = "--quality " + effect.quality.value_or(effect.samples ? "custom" : "balanced");
  if (effect.samples) text += " --samples " + std::to_string(*effect.samples);
  // Writes each number in the table whether or not the user gave it, so the recorded text does not
  // depend on default values. A new entry in kNumberOptions is recorded without a change here.
  for (const NumberOption& option : kNumberOptions) {
    text += std::string(" ") + option.flag + " " + Number(effect.*(option.field));
  }
  text += effect.repeatEdges ? " --repeat-edges" : " --no-repeat-edges";
  return text;
}

}  // namespace

// The order here is the order in which the error message lists the names.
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

OutputSettings MakeOutputSettings(const std::string& formatName,
                                  const std::optional<std::string>& compression,
                                  const std::optional<std::string>& dataType, const EffectOptions& effect,
                                  std::string_view version) {
  OutputSettings settings;
  if (compression) {
    CheckChoiceFor("--compression", *compression, CompressionNames(formatName), formatName);
    settings.compression = *compression;
  }
  if (dataType) {
    CheckChoiceFor("--data-type", *dataType, DataTypeNames(formatName), formatName);
    settings.dataType = TypeOf(*dataType);
  }
  settings.attributes.emplace_back("Software", "morix " + std::string(version));
  settings.attributes.emplace_back("morix:settings", SettingsText(effect));
  return settings;
}

// The whole name must match, case included, which is why the capture date and offset appear both
// bare and with the "openexr:" prefix.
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
