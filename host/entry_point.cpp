// The registration the host reads first. The command entry, EffectMain, is the build's: with the user
// interface where it is built (ui/effect_main.cpp), without it elsewhere (effect_main_without_ui.cpp).

#include "host/effect_command.h"
#include "host/plugin_identity.h"

extern "C" MORIX_EXPORT PF_Err PluginDataEntryFunction2(PF_PluginDataPtr inPtr,
                                                        PF_PluginDataCB2 inPluginDataCallBackPtr,
                                                        SPBasicSuite* /*inSPBasicSuitePtr*/,
                                                        const char* /*inHostName*/,
                                                        const char* /*inHostVersion*/) {
  using namespace morix;
  if (inPluginDataCallBackPtr == nullptr) return PF_Err_INVALID_CALLBACK;
  const auto text = [](const char* s) { return reinterpret_cast<const A_u_char*>(s); };
  return inPluginDataCallBackPtr(inPtr, text(kEffectName), text(kMatchName), text(kCategory),
                                 text(kEntryPointName), static_cast<A_long>(kEffectKind), kApiVersionMajor,
                                 kApiVersionMinor, kReservedInfo, text(kMakerSiteUrl));
}
