#pragma once

#include "host/api/host_api.h"

namespace morix {

// PF_Cmd_ABOUT and PF_Cmd_DO_DIALOG: the About dialog, modal to the host's main window, or the About text in
// `out_data->return_msg` where no dialog can be shown (a render engine, no main window). Runs on the host's
// UI thread.
PF_Err ShowAbout(const PF_InData* in_data, PF_OutData* out_data);

}  // namespace morix
