#pragma once

#include <cstdint>

#include "engine/api/render_settings.h"
#include "host/api/host_api.h"
#include "params/map_radius.h"
#include "params/param_values.h"

namespace morix {

// Where parameter values come from: the host's parameter array of the current command, or (when `params`
// is null) a checkout of each parameter at the current time of `inData`.
struct ParamSource {
  PF_ParamDef** params = nullptr;
  const PF_InData* inData = nullptr;
};

// The value of a float slider (as float32) or of the angle (degrees, from 16.16 fixed point) at `index`.
// A checkout that fails raises the host's error code and checks nothing in; a successful one is checked in
// again after the value is read. A missing array entry or checkout callback raises 515.
float ReadFloatParam(const ParamSource& source, int32_t index);

// The value of a popup (1-based) or checkbox at `index`; failures as for ReadFloatParam.
int32_t ReadIntParam(const ParamSource& source, int32_t index);

// The pixel that holds the point at `index` (16.16 fixed point, each coordinate rounded down); failures as
// for ReadFloatParam.
PixelPoint ReadPointParam(const ParamSource& source, int32_t index);

// The effect's parameters as engine settings: percentages become fractions (times 0.01 in float32), the
// angles become degrees, "Quality" a preset index 0..4, "Processing" a ProcessingMode, "Iris Blades" a
// whole count (1 and 2, which make no polygon, the round disc). "Custom Samples" is read only under the
// Custom preset (15 reads, 16 with it: the first 14 parameters, then the iris's three). Nothing else is
// clamped or checked here. Stops at the first failed checkout and raises its code. Keeps no state; safe on
// any host thread.
BokehSettings ReadSettings(const PF_InData* in_data, PF_ParamDef* params[]);

// What the "Depth of Field" group says of a map: its kind, its channel, and the focus. Plain and trivially
// copyable, kept in the pre-render data.
struct MapSettings {
  MapKind kind = MapKind::Blur;
  int32_t channel = 0;  // "Map Channel": 0 luminance, 1 red, 2 green, 3 blue, 4 alpha
  bool invert = false;  // a blur map only
  float focus = 0.0f;   // "Focus Value" (a blur map) or "Focus Distance" (a distance map)
  bool focusAt = false;
  PixelPoint point{};  // with focusAt: the pixel whose map value is in focus, at the render's resolution
};

// The group's values, read after ReadSettings's: "Map Channel", "Map Is", then those that count under
// them ("Focus Value" and "Invert Map" for a blur map, "Focus Distance" for a distance map), "Focus At"
// and, when it is on, "Focus Point". Failures as for ReadSettings.
MapSettings ReadMapSettings(const PF_InData* in_data, PF_ParamDef* params[]);

}  // namespace morix
