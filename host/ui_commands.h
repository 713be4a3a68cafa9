#pragma once

#include "host/api/host_api.h"

namespace morix {

// PF_Cmd_ABOUT and PF_Cmd_DO_DIALOG: the About dialog, or the About text in `out_data->return_msg` where no
// dialog can be shown. Runs on the host's UI thread.
PF_Err ShowAbout(const PF_InData* in_data, PF_OutData* out_data);

// PF_Cmd_EVENT: draws the banner into the "About" control area and opens the About dialog on a click there.
// Runs on the host's UI thread.
PF_Err HandleHeaderEvent(const PF_InData* in_data, PF_EventExtra* extra);

}  // namespace morix
