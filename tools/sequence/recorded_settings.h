#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "params/param_values.h"
#include "tools/image_files/output_settings.h"

namespace morix {

// The settings an output records (morix:settings, written by output_settings.h) read back through the
// parameter table, and whether they mean the render that a frame would get now: what --skip-existing asks
// of a complete output before it leaves it.

// The words of a settings text as a shell splits them: at spaces, with single quotes around a word that
// holds them and a backslash outside quotes keeping the next character. nullopt for an unclosed quote.
// Pure.
std::optional<std::vector<std::string>> SettingsWords(std::string_view text);

// The values that a settings text records, every option that it does not name at its default (a file
// written before an option existed was rendered at that option's default), a sample count selecting the
// custom quality as on the command line, and the output choices it names. `error` says why the text cannot
// be read (an option this program does not know, a value that the option would refuse) when `values` is
// unset. Pure.
struct RecordedValues {
  std::optional<ParamValues> values;
  OutputChoices choices;
  std::string error;
};
RecordedValues ParseSettingsText(std::string_view text);

// A file option's value as the comparison takes it: under a sequence (`frame` set) a frame pattern becomes
// that frame's file, then the name is made absolute against the current folder and its links and ".."
// resolved as far as it exists. Empty stays empty.
std::string ResolvedFile(const std::string& text, std::optional<int32_t> frame);

// Why an output that records `recorded` is not the render of `frameValues` (the frame's resolved values,
// ResolvedValues) under the run's output `choices`, or nullopt when it is: every option that counts
// compared by value as the render takes it (numbers as the engine's single-precision floats, a choice by
// its index, a file by ResolvedFile with `frame` the frame's number under a sequence), the depth-of-field
// options only where either side has a map; then the output choices as typed (--keep-spill only where
// either side does not repeat its edges, the only renders it changes). The reason names each option that
// differs with both values ("the output was rendered with --radius 60 (this run: --radius 25)"), or says
// why the text cannot be read.
std::optional<std::string> RecordedSettingsDiffer(std::string_view recorded, const ParamValues& frameValues,
                                                  const OutputChoices& choices, std::optional<int32_t> frame);

}  // namespace morix
