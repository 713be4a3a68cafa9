#pragma once

#include "host/api/host_api.h"

namespace morix {

// PF_Cmd_EVENT: draws the banner into the "About" control area and opens the About dialog on a click there;
// other areas and events answer 0. Runs on the host's UI thread.
PF_Err HandleHeaderEvent(const PF_InData* in_data, PF_EventExtra* extra);

}  // namespace morix
