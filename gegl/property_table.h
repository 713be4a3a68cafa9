#pragma once

// The operation's properties: the rows of the parameter table (params/effect_params.h) that GEGL shows, in
// the table's order, under their GEGL names, with the table's ranges (a range with a gap as one range),
// defaults, labels and descriptions.
// Everything here is read from that table, so the operation cannot drift from the host or the command
// line; nothing here knows GEGL.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/api/render_settings.h"
#include "params/effect_params.h"
#include "params/param_values.h"

namespace morix {

// One choice of a choice property: its name (GLib's nick) and its label.
struct PropertyChoice {
  std::string name;
  std::string label;
};

// One property. Its GObject property id is its position in PropertiesOfGegl() plus one.
struct GeglProperty {
  Param param{};
  ParamKind kind{};
  std::string name;            // "radius"
  std::string label;           // the effect's parameter name, "(%)" added for percentages
  std::string blurb;           // the description
  const char* unit = nullptr;  // GEGL's unit key ("pixel-distance", "degree"), or null
  double lo = 0.0;             // accepted range; an unbounded side is +-1e300 (GEGL needs finite limits)
  double hi = 0.0;
  double uiLo = 0.0;  // the slider's or dial's range
  double uiHi = 0.0;
  double dephault = 0.0;
  int32_t digits = 0;                   // decimals shown
  std::vector<PropertyChoice> choices;  // a choice property's, in index order
};

// Every property, in table order. Built once; thread-safe after the first call.
const std::vector<GeglProperty>& PropertiesOfGegl();

// The engine settings for `values`, converted as every front end converts its values. Always on the CPU:
// the operation carries no GPU backend; 1 or 2 blades are the disc (0). Pure.
BokehSettings SettingsOfProperties(const ParamValues& values);

}  // namespace morix
