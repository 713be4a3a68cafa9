#pragma once

#include "host/api/host_api.h"

namespace morix {

// PF_Cmd_PARAMS_SETUP: declares the 14 parameters of the parameter table through `add_param` (index -1,
// in table order), sets `num_params` to 15 and finishes with RegisterEffectUi. Returns PF_Err_NONE.
//
// Every fault is raised as a HostError, never returned: a missing `add_param` callback raises 515, a
// non-zero `add_param` result raises that result at once (later parameters are not declared, `num_params`
// keeps its value and the UI is not registered).
PF_Err SetupParams(const PF_InData* in_data, PF_OutData* out_data);

// Labels the options button "About..." through "PF Effect UI Suite" version 1 and registers for custom UI
// events in the Effect Controls panel. Raises as a HostError: 515 when the suite cannot be acquired or has
// no relabelling function, the relabelling's non-zero result (then `register_ui` is not called), 515 when
// `register_ui` is missing, or `register_ui`'s non-zero result. The suite is released on every path.
void RegisterEffectUi(const PF_InData& in);

}  // namespace morix
