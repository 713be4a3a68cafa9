#pragma once

#include "host/api/host_api.h"

namespace morix {

// PF_Cmd_USER_CHANGED_PARAM and PF_Cmd_UPDATE_PARAMS_UI: hides "Custom Samples" unless "Quality" (read from
// `params`, not checked out) is "Custom", through the hidden flag of the parameter's stream, without an undo
// step. Whichever parameter changed, the rule is applied again.
//
// A null `params`, or an array that does not reach "Quality" (by the host's `num_params`) or holds no entry
// there, does nothing and returns 0. A suite that cannot be acquired raises 515. Any AEGP call that fails
// skips the steps that need its result, every handle obtained is still disposed of, and the result is the
// first failure: the host's out-of-memory answer (4) as it is, so that the host reports exhausted memory,
// any other code as 515. Suites are released in reverse order of acquisition on every path.
PF_Err UpdateParamVisibility(const PF_InData* in_data, PF_ParamDef* params[]);

}  // namespace morix
