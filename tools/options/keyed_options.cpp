/*
 * Reduces options that hold keys to plain options for one frame, and picks and checks the frames
 * where keyed values could leave their range. OptionsAtFrame evaluates the curves and empties the
 * key lists. CheckKeyedValues therefore needs both sets: the original options to know which rows
 * are keyed, and the frame's options for the values.
 */
#include "tools/options/keyed_options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/cli_errors.h"
#include "tools/options/option_values.h"

namespace morix {
namespace {

// As many frames as the output checks look up one by one (render_command.cpp).
constexpr size_t kCheckedWhole = 10000;

std::string Flag(const ParamRow& row) {
  return std::string("--") + row.cli.option;
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

bool Keyed(const EffectOptions& options, Param p) {
  return !options.keys[static_cast<size_t>(p)].empty();
}

// The frames of `range` on both sides of `frame`: the last at or before it and the first at or after it.
void AddNeighbours(const FrameRange& range, int64_t frame, std::vector<int32_t>& frames) {
  if (frame < range.first) {
    frames.push_back(range.first);
    return;
  }
  // Integer division rounds down to a frame the range really contains. For 1 to 20 in steps of 5,
  // frame 13 gives 12 / 5 = 2 steps, so 11 is added and then 16. A frame on the grid adds only
  // itself, and one past the end adds only the last frame reached.
  const int64_t steps = (std::min<int64_t>(frame, range.last) - range.first) / range.step;
  const int64_t before = range.first + steps * range.step;
  frames.push_back(static_cast<int32_t>(before));
  if (before < frame && before + range.step <= range.last)
    frames.push_back(static_cast<int32_t>(before + range.step));
}

}  // namespace

bool Keyable(const ParamRow& row) {
  if (row.kind == ParamKind::Point) return row.defocus;
  const bool real = row.kind == ParamKind::Number || row.kind == ParamKind::Angle;
  return real && (row.setting != nullptr || row.defocus);
}

bool HasKeys(const EffectOptions& options) {
  return !FirstKeyedFlag(options).empty();
}

std::string FirstKeyedFlag(const EffectOptions& options) {
  for (const ParamRow& row : kParamRows) {
    if (Keyed(options, row.param)) return Flag(row);
  }
  return {};
}

double RecordedValue(double value) {
  // A third becomes 0.333333333 here. Text that does not parse as a finite number leaves the value
  // unrounded.
  return ParseFiniteNumber(Number(value)).value_or(value);
}

EffectOptions OptionsAtFrame(const EffectOptions& options, int32_t frame) {
  EffectOptions at = options;
  for (const ParamRow& row : kParamRows) {
    const size_t i = static_cast<size_t>(row.param);
    if (options.keys[i].empty()) continue;
    if (row.kind == ParamKind::Point) {
      const auto pixel = [&](const KeyList& keys) {
        // lround takes halves away from zero, so a curve value of 10.5 picks pixel 11.
        return static_cast<int32_t>(std::lround(ValueAt(keys, options.interpolation, frame)));
      };
      at.values.Point(row.param) = PixelPoint{pixel(options.keys[i]), pixel(options.keysY[i])};
    } else {
      at.values[row.param] = RecordedValue(ValueAt(options.keys[i], options.interpolation, frame));
    }
    // With the lists emptied, HasKeys is false for the result, and its values stand on their own.
    at.keys[i].clear();
    at.keysY[i].clear();
  }
  return at;
}

std::vector<int32_t> FramesToCheck(const EffectOptions& options, const FrameList& list) {
  std::vector<int32_t> frames;
  if (list.Count() <= kCheckedWhole) {
    for (size_t i = 0; i < list.Count(); ++i) frames.push_back(list.At(i));
  } else {
    std::vector<int32_t> keyFrames;
    // The X lists are enough for points, because ParsePointKeys gives each Y key the frame of its
    // X key.
    for (const KeyList& keys : options.keys) {
      for (const Key& key : keys) keyFrames.push_back(key.frame);
    }
    for (const FrameRange& range : list.Ranges()) {
      frames.push_back(range.first);
      // The end of a range need not lie on its step: 1 to 20 in steps of 5 ends at 16, and this
      // call finds that frame.
      AddNeighbours(range, range.last, frames);
      for (const int32_t key : keyFrames) AddNeighbours(range, key, frames);
    }
  }
  // Keys close together add the same neighbours, and unique drops only adjacent duplicates, so the
  // sort must come first.
  std::sort(frames.begin(), frames.end());
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
  return frames;
}

void CheckKeyedValues(const EffectOptions& keyed, const EffectOptions& frameOptions, int32_t frame) {
  for (const ParamRow& row : kParamRows) {
    if (!Keyed(keyed, row.param) || row.kind == ParamKind::Point) continue;
    const double value = frameOptions.values[row.param];
    const std::string reason = CheckNumberIn(Number(value), row.valid.first.lo, row.valid.first.hi);
    if (reason.empty()) continue;
    // The value is already named in this message, so the reason is cut before its own ", got "; a
    // reason without that marker is kept whole.
    throw UsageError(Flag(row) + ": its keys give frame " + std::to_string(frame) + " the value " +
                     Number(value) + ", out of range: " + Flag(row) + " " +
                     reason.substr(0, reason.find(", got ")));
  }
}

}  // namespace morix
