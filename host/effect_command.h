#pragma once

// The command entry's body, for the plug-in's exported EffectMain. The user interface's commands come from
// above: the build that has a user interface (ui/) hands its handlers in, a build without one hands in
// handlers that answer 0, as the host expects of commands an effect does not handle.

#include "host/api/host_api.h"

#if defined(_WIN32)
#define MORIX_EXPORT __declspec(dllexport)
#else
#define MORIX_EXPORT __attribute__((visibility("default")))
#endif

namespace morix {

// The commands that the user interface answers, on the host's UI thread.
struct UiCommands {
  // PF_Cmd_ABOUT and PF_Cmd_DO_DIALOG: the About dialog, or the About text in `out_data->return_msg` where
  // no dialog can be shown.
  PF_Err (*showAbout)(const PF_InData* in_data, PF_OutData* out_data) = nullptr;
  // PF_Cmd_EVENT: the banner in the "About" control area, and the About dialog on a click there.
  PF_Err (*headerEvent)(const PF_InData* in_data, PF_EventExtra* extra) = nullptr;
};

// Sends `cmd` to its handler (the user interface's to `ui`, whose two handlers are set) and turns every
// failure into the host's error code: a raised host code unchanged, exhausted memory 4, any other exception
// 512 with its message, prefixed with the effect's name, in `out_data`'s message field. Unknown commands
// answer 0. Safe on several host threads at once.
PF_Err RunEffectCommand(const UiCommands& ui, PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                        PF_ParamDef* params[], PF_LayerDef* output, void* extra);

}  // namespace morix
