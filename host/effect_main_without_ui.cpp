// The command entry of a build without the Win32 user interface: the About and panel-event commands answer 0
// and do nothing, as the host expects of commands an effect does not handle; everything else is the same.

#include "host/effect_command.h"

namespace {

PF_Err NoDialog(const PF_InData*, PF_OutData*) {
  return PF_Err_NONE;
}

PF_Err NoHeaderEvent(const PF_InData*, PF_EventExtra*) {
  return PF_Err_NONE;
}

}  // namespace

extern "C" MORIX_EXPORT PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                          PF_ParamDef* params[], PF_LayerDef* output, void* extra) {
  return morix::RunEffectCommand({&NoDialog, &NoHeaderEvent}, cmd, in_data, out_data, params, output, extra);
}
