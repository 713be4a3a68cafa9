// The plug-in's command entry with the Win32 user interface: the About dialog and the Effect Controls
// header answer their commands; the host integration answers the rest.

#include "host/effect_command.h"
#include "ui/header_event.h"
#include "ui/show_about.h"

extern "C" MORIX_EXPORT PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                          PF_ParamDef* params[], PF_LayerDef* output, void* extra) {
  return morix::RunEffectCommand({&morix::ShowAbout, &morix::HandleHeaderEvent}, cmd, in_data, out_data,
                                 params, output, extra);
}
