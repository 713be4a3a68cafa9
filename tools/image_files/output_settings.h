#pragma once

#include <OpenImageIO/imageio.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/options/effect_options.h"

namespace morix {

// What the written files carry beyond the input's own description: the overrides of --compression and
// --data-type, and the metadata that says what made them.
struct OutputSettings {
  std::string compression;                 // empty: the input's where the formats match, else the writer's
  std::optional<OIIO::TypeDesc> dataType;  // unset: the input's channel type
  std::vector<std::pair<std::string, std::string>> attributes;  // string attributes set on every output
  // The colour space of the written values (oiio:ColorSpace); empty: the input's tag goes on as it is.
  std::string colourSpace;
  // The linear values go back to this encoding on their way to the writer; empty: written as they are.
  std::string encodeTo;
};

// The options of `morix render` beyond the effect's that change what an output holds: the engine's buffer
// depth (the pixels' quantisation), the written channel type and compression, and whether the spill is kept
// (the image's size). Each is recorded only where it was typed; unset means the input's, as on the command
// line.
struct OutputChoices {
  std::optional<std::string> depth;        // --depth: "8", "16" or "float"
  std::optional<std::string> dataType;     // --data-type
  std::optional<std::string> compression;  // --compression
  bool keepSpill = false;                  // --keep-spill

  friend bool operator==(const OutputChoices&, const OutputChoices&) = default;
};

// The compression names the writer of `formatName` (OpenImageIO's name, "openexr" or "tiff") accepts
// through --compression; empty for formats that offer no choice. Pure.
std::vector<std::string_view> CompressionNames(std::string_view formatName);

// The --data-type names the writer of `formatName` stores; empty for formats whose type is not chosen.
std::vector<std::string_view> DataTypeNames(std::string_view formatName);

// The settings of `morix render` for outputs written by the writer `formatName`. Throws a usage error
// (exit code 2) naming the valid choices for that format when `choices`' compression or data type is not
// one, or when the format offers no choice at all. Records "Software" = "morix <version>" and
// "morix:settings" (RecordedText: the effect's settings and the output choices as the options that would
// give them, "--quality balanced --radius 60 ... --data-type half"); formats whose writer keeps only the
// attributes it knows (TIFF) store "Software" alone.
OutputSettings MakeOutputSettings(const std::string& formatName, const OutputChoices& choices,
                                  const EffectOptions& effect, std::string_view version);

// The effect's settings as the command line that gives them, so that a frame can be rendered again: what
// "morix:settings" records. A whole number that counts only with a choice, and a depth-of-field option
// (whose defaults depend on the map's kind), are written where they were typed; the rest always. Keyed
// options are written as their keys; a frame's own values come from OptionsAtFrame (keyed_options.h). Pure.
std::string SettingsText(const EffectOptions& effect);

// The output choices as options, each with a space before it: " --depth 16 --keep-spill"; empty for none.
// Pure.
std::string OutputChoicesText(const OutputChoices& choices);

// What "morix:settings" records: SettingsText(effect) followed by OutputChoicesText(choices). Pure.
std::string RecordedText(const EffectOptions& effect, const OutputChoices& choices);

// `settings` recording the settings of `effect` (one frame's) and `choices` in place of those it was made
// with. Pure.
OutputSettings WithSettingsOf(OutputSettings settings, const EffectOptions& effect,
                              const OutputChoices& choices);

// One option of the settings text: "--radius 60", "--no-repeat-edges", "--blur-map /shots/a/map.exr"; empty
// for a row that has no option. A file is recorded absolute (RecordedPath), so that the text names the same
// file from any folder; a file or channel name that a shell would split or expand is quoted (SettingsWord).
std::string OptionText(const ParamRow& row, const ParamValues& values);

// `text` as one word of a shell command: as it is when it holds only letters, digits and _./:=@%+,-#
// (not first), else in single quotes, a quote within written '\''. Pure.
std::string SettingsWord(std::string_view text);

// `path` made absolute against the current folder and lexically normal (no "." or ".." left); links are
// not followed. Empty stays empty.
std::string RecordedPath(const std::string& path);

// The input's metadata that an output must not carry: when the input was made ("DateTime", the EXR
// capture date and its time zone offset, the EXIF dates). The output is not made then; the EXR and TIFF
// writers stamp the time of their own write in its place. Pure.
bool IsCreationTimeAttribute(std::string_view name);

}  // namespace morix
