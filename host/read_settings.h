#pragma once

#include <cstdint>

#include "host/api/host_api.h"
#include "engine/render_settings.h"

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

// The effect's parameters as engine settings: percentages become fractions (times 0.01 in float32), the
// angle becomes degrees, "Quality" a preset index 0..4, "Processing" a ProcessingMode. "Custom Samples" is
// read only under the Custom preset (12 reads, 13 with it). Nothing else is clamped or checked here.
// Stops at the first failed checkout and raises its code. Keeps no state; safe on any host thread.
BokehSettings ReadSettings(const PF_InData* in_data, PF_ParamDef* params[]);

}  // namespace morix
