#pragma once

// A set of parameter values in the table's units (effect_params.h), and the one conversion of such a set
// into engine settings. Every front end fills a ParamValues its own way (the host from its parameters, the
// command line from options, GEGL from properties) and converts it here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/api/render_settings.h"
#include "params/effect_params.h"

namespace morix {

// A point row's pixel.
struct PixelPoint {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

// One value per row: a number, a choice's index, a toggle's 0 or 1, as the user's unit has it (percent,
// degrees); a file's or channel's text; a point. A default-made set holds every row's default (no text, no
// point). A plain record; copy freely.
struct ParamValues {
  std::array<double, kParamRowCount> numbers = DefaultNumbers();
  std::array<std::string, kParamRowCount> texts{};
  std::array<std::optional<PixelPoint>, kParamRowCount> points{};

  double& operator[](Param p) { return numbers[static_cast<size_t>(p)]; }
  double operator[](Param p) const { return numbers[static_cast<size_t>(p)]; }
  std::string& Text(Param p) { return texts[static_cast<size_t>(p)]; }
  const std::string& Text(Param p) const { return texts[static_cast<size_t>(p)]; }
  std::optional<PixelPoint>& Point(Param p) { return points[static_cast<size_t>(p)]; }
  const std::optional<PixelPoint>& Point(Param p) const { return points[static_cast<size_t>(p)]; }

  static constexpr std::array<double, kParamRowCount> DefaultNumbers() {
    std::array<double, kParamRowCount> all{};
    for (size_t i = 0; i < all.size(); ++i) all[i] = kParamRows[i].dephault;
    return all;
  }
};

// The preset index of the choice in row `p`: the value truncated and clamped to the row's choices (a host
// popup may hold any number); a toggle's 1 for on (any number but 0), 0 for off.
int32_t ClampedChoice(const ParamValues& values, Param p);

// Whether row `p` counts under `values`: always, unless it counts only with another row's choice (the
// custom sample count with the custom quality, a blur map's focus value with the blur map, the focus point
// with its toggle on). The host does not even read a row that does not count.
bool Counts(const ParamValues& values, Param p);

// The engine settings for `values`. Numbers and angles become floats, percentages fractions (the float
// value times the float 0.01: 10 percent is 0.099999994); the quality is clamped to its presets; the custom
// count, where it counts, is clamped to its range and truncated (NaN takes the smallest count), and keeps
// the default otherwise; the blade count is clamped to 0..16 and truncated the same way (a count in the
// gap, 1 or 2, stays for the engine to refuse); only the "cpu" choice of processing selects the CPU; the disc
// is clamped to its choices.
// Nothing else is clamped or checked: the engine clamps and rejects non-finite values itself. Pure.
BokehSettings SettingsFromValues(const ParamValues& values);

}  // namespace morix
