/*
 * Answers the global setup command in two stages: a guarded step registers with AEGP and stores
 * the id it gets, then the version and flags are written on every successful call. AegpPluginId
 * later hands the stored id to code that makes AEGP calls, so setup has to succeed before that id
 * is usable.
 */
#include "host/global_setup.h"

#include <atomic>

#include "host/host_error.h"
#include "host/plugin_identity.h"
#include "host/run_once.h"
#include "host/scoped_suite.h"

#if defined(_WIN32)
#include "gpu/d3d11/d3d11_backend.h"
#endif

namespace morix {
namespace {

RetryingOnce globalSetupOnce;

// Written inside the one-time initialisation, read by parameter visibility on any host thread.
std::atomic<AEGP_PluginID> aegpPluginId{0};

void RegisterWithAegp(const PF_InData& in_data) {
  if (in_data.pica_basicP == nullptr) RaiseHostError(PF_Err_INVALID_CALLBACK);
  ScopedSuite<AegpUtilitySuite> utility(in_data.pica_basicP);
  if (utility->AEGP_RegisterWithAEGP == nullptr) RaiseHostError(PF_Err_INVALID_CALLBACK);
  AEGP_PluginID id = 0;
  const A_Err err = utility->AEGP_RegisterWithAEGP(nullptr, kEffectName, &id);
  // Raising here skips the store, so the id stays 0, and leaves GlobalSetup before it touches
  // out_data.
  if (err != 0) RaiseHostError(HostCallError(err));
  aegpPluginId.store(id);
}

}  // namespace

PF_Err GlobalSetup(const PF_InData* in_data, PF_OutData* out_data) {
  const PF_InData& in = RequireInData(in_data);
#if defined(_WIN32)
  InstallD3D11GpuBackend();  // before any render; installing again changes nothing
#endif
  RunOnceWithRetry(globalSetupOnce, [&in] { RegisterWithAegp(in); });
  if (out_data != nullptr) {
    out_data->my_version = kPluginVersion;
    out_data->out_flags = kOutFlags;
    out_data->out_flags2 = kOutFlags2;
  }
  return PF_Err_NONE;
}

AEGP_PluginID AegpPluginId() {
  return aegpPluginId.load();
}

}  // namespace morix
