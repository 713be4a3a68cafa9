#pragma once

// Who the plug-in is to the host: the registration identity and the global flags, shared by the
// registration function, GLOBAL_SETUP and the PiPL resource, which must all agree.

#include <cstdint>

#include "host/api/host_api.h"
#include "maker_site.h"

namespace morix {

// A four-character code as the host packs it: first character in the most significant byte.
constexpr uint32_t FourCc(const char (&code)[5]) {
  return (uint32_t{static_cast<unsigned char>(code[0])} << 24) |
         (uint32_t{static_cast<unsigned char>(code[1])} << 16) |
         (uint32_t{static_cast<unsigned char>(code[2])} << 8) | uint32_t{static_cast<unsigned char>(code[3])};
}

inline constexpr const char* kEffectName = "tsrn_Bokeh_Morix";
inline constexpr const char* kMatchName = "tsrn Bokeh Morix";
inline constexpr const char* kCategory = "Tessaron";
inline constexpr const char* kEntryPointName = "EffectMain";
inline constexpr uint32_t kEffectKind = FourCc("eFKT");
inline constexpr int32_t kApiVersionMajor = 13;
inline constexpr int32_t kApiVersionMinor = 28;
inline constexpr int32_t kReservedInfo = 8;

// Version 1.0.0, stage release, build 1, in the host's version packing.
inline constexpr uint32_t kPluginVersion = 525825;

inline constexpr int32_t kOutFlags = PF_OutFlag_I_DO_DIALOG | PF_OutFlag_I_EXPAND_BUFFER |
                                     PF_OutFlag_CUSTOM_UI | PF_OutFlag_DEEP_COLOR_AWARE |
                                     PF_OutFlag_SEND_UPDATE_PARAMS_UI;
inline constexpr int32_t kOutFlags2 = PF_OutFlag2_SUPPORTS_SMART_RENDER | PF_OutFlag2_FLOAT_COLOR_AWARE |
                                      PF_OutFlag2_SUPPORTS_THREADED_RENDERING;

static_assert(kPluginVersion == 0x00080601);
static_assert(kOutFlags == 0x06008220);
static_assert(kOutFlags2 == 0x08001400);

}  // namespace morix
