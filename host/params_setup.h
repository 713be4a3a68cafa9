#pragma once

#include "host/api/host_api.h"

namespace morix {

// PF_Cmd_PARAMS_SETUP: declares the 14 parameters of the parameter table through `add_param` (index -1,
// in table order), sets `num_params` to 15 and finishes with RegisterEffectUi.
//
// A non-zero `add_param` result is returned at once: later parameters are not declared, `num_params` keeps
// its value and the UI is not registered. A missing `add_param` callback raises 515.
PF_Err SetupParams(const PF_InData* in_data, PF_OutData* out_data);

// Labels the options button "About..." through "PF Effect UI Suite" version 1 and registers for custom UI
// events in the Effect Controls panel. Raises 515 when the suite cannot be acquired; returns the
// relabelling's error (then `register_ui` is not called), 515 when `register_ui` is missing, or
// `register_ui`'s result. The suite is released on every path.
PF_Err RegisterEffectUi(const PF_InData* in_data);

}  // namespace morix
