#pragma once

#include "host/api/host_api.h"

namespace morix {

// PF_Cmd_USER_CHANGED_PARAM and PF_Cmd_UPDATE_PARAMS_UI: hides "Custom Samples" unless "Quality" (read from
// `params`, not checked out) is "Custom", through the hidden flag of the parameter's stream, without an undo
// step. Then disables the "Depth of Field" group's controls while they do not count, through
// PF_UpdateParamUI with PF_PUI_DISABLED (a stream's disabled flag is not the effect's to set): all of them
// while the "Depth Map" layer (checked out to see whether one is chosen) is "None", "Focus Value" and
// "Invert Map" for a distance map, "Focus Distance" for a blur map, "Focus Point" while "Focus At" is off;
// the others are enabled. Whichever parameter changed, the rules are applied again.
//
// A null `params`, or an array that does not reach "Quality" (by the host's `num_params`) or holds no entry
// there, does nothing and returns 0; one that does not reach the depth group leaves the group alone. A
// suite that cannot be acquired raises 515. Any AEGP call that fails skips the steps that need its result,
// every handle obtained is still disposed of, and the result is the first failure: the host's out-of-memory
// answer (4) as it is, so that the host reports exhausted memory, any other code as 515; a failed
// PF_UpdateParamUI or map checkout counts the same way, after the hidden flag's routine has run. Suites are
// released in reverse order of acquisition on every path.
PF_Err UpdateParamVisibility(const PF_InData* in_data, PF_ParamDef* params[]);

}  // namespace morix
