#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

#include "engine/api/image_types.h"
#include "engine/api/render_settings.h"
#include "params/effect_params.h"
#include "params/param_values.h"
#include "tools/options/key_curve.h"

namespace morix {

// The effect's settings as the user types them: every option of the parameter table in its units (pixels,
// degrees, percent, a choice's index), which of them were typed, and the GPU choice's --cpu. A keyed option
// (a sequence's, keyed_options.h) holds its keys, and its value is its first key's until each frame's own
// values are worked out.
struct EffectOptions {
  ParamValues values;
  std::bitset<kParamRowCount> typed;
  bool cpu = false;
  std::array<KeyList, kParamRowCount> keys;   // a keyed number's keys, or a keyed point's X; empty: not keyed
  std::array<KeyList, kParamRowCount> keysY;  // a keyed point's Y
  Interpolation interpolation = Interpolation::Linear;
};

// The rows the command line shows, in the order of its help: the table's order, the on/off flags last, the
// depth-of-field rows (`morix render`'s alone) after all the others when `defocus` is set.
std::vector<const ParamRow*> CliRows(bool defocus = false);

// Whether `values` give a depth-of-field map (--blur-map or --depth-map): only then do the other
// depth-of-field rows count.
bool HasDefocusMap(const ParamValues& values);

// `options.values` with the typed options' consequences: a typed option that counts only with another's
// choice selects that choice (--samples selects the custom quality). Raises a usage error (CliError, exit
// code 2) when that other option was typed with a different choice.
ParamValues ResolvedValues(const EffectOptions& options);

// The engine settings for `options`: ResolvedValues converted as every front end converts its values, with
// processing on the CPU for --cpu. Raises what ResolvedValues raises. Values are taken as they are: the
// option checks have already kept them finite and within range.
BokehSettings SettingsFromOptions(const EffectOptions& options);

// The frame description of an input of `width` x `height` pixels: the proxy scale as the downsample factor
// of both axes, the pixel aspect, the full-resolution size that the proxy stands for, and the whole input as
// the source rectangle. No abort query is set.
SourceFrame FrameFromOptions(const EffectOptions& options, int32_t width, int32_t height);

}  // namespace morix
