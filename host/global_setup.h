#pragma once

#include "host/api/host_api.h"

namespace morix {

// PF_Cmd_GLOBAL_SETUP: registers with the host's AEGP layer once per process, then announces the plug-in's
// version and global flags in `out_data`.
// On Windows it first installs the Direct3D 11 GPU backend (once; later calls change nothing).
//
// The registration acquires "AEGP Utility Suite" version 13 and calls AEGP_RegisterWithAEGP. Without a
// basic suite or the utility suite, or when the registration is refused, it raises 515
// (PF_Err_INVALID_CALLBACK), leaves the flags unset and is tried again by the next GLOBAL_SETUP.
// Thread-safe: concurrent GLOBAL_SETUPs wait for the one that registers.
PF_Err GlobalSetup(const PF_InData* in_data, PF_OutData* out_data);

// The id the host assigned at registration; 0 before a registration has succeeded.
AEGP_PluginID AegpPluginId();

}  // namespace morix
