#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "params/effect_params.h"
#include "tools/options/effect_options.h"
#include "tools/sequence/frame_sequence.h"

namespace morix {

// Options keyed over a sequence (`morix render --radius 1001:4,1024:20 --frames 1001-1024`): each frame
// renders with its own values, exactly as a still render with those values.

// Whether row `row` takes keys: the real-valued effect options and the depth of field's numbers and point.
// Whole numbers, choices, toggles, files and the frame's own properties (pixel aspect, proxy scale) hold one
// value for the whole sequence.
bool Keyable(const ParamRow& row);

// Whether any option of `options` is keyed, and the first keyed one's flag ("--radius"), or empty.
bool HasKeys(const EffectOptions& options);
std::string FirstKeyedFlag(const EffectOptions& options);

// `value` as the settings record writes it (nine significant digits) and read back: a frame renders with
// exactly the value its output records, so that the recorded settings render it again bit for bit. Pure.
double RecordedValue(double value);

// The options of frame `frame`: every keyed number at its curve's value (RecordedValue of it), every keyed
// point at the nearest pixel of its curves; no keys left. Options without keys come back as they are. Pure.
EffectOptions OptionsAtFrame(const EffectOptions& options, int32_t frame);

// The frames of `list` at which the keyed values of `options` reach their extremes: every frame of a list
// of ordinary length, and for a longer one the first and last frames of each range and, within each range,
// the frames next to every key on both sides (a curve is monotone from key to key and flat beyond them).
// Sorted, each once. Pure.
std::vector<int32_t> FramesToCheck(const EffectOptions& options, const FrameList& list);

// Throws a usage error (exit code 2) naming the option, the frame and the value when a keyed value of
// `frameOptions` (OptionsAtFrame of frame `frame`) lies outside its option's range. Pure.
void CheckKeyedValues(const EffectOptions& keyed, const EffectOptions& frameOptions, int32_t frame);

}  // namespace morix
