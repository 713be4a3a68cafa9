// The dialog and the panel header belong to the Win32 user interface (ui/), which defines these two
// functions where it is built. Elsewhere these commands answer 0 and do nothing, as the host expects of
// commands an effect does not handle; the dispatch is the same either way.

#include "host/ui_commands.h"

namespace morix {

PF_Err ShowAbout(const PF_InData*, PF_OutData*) {
  return PF_Err_NONE;
}

PF_Err HandleHeaderEvent(const PF_InData*, PF_EventExtra*) {
  return PF_Err_NONE;
}

}  // namespace morix
