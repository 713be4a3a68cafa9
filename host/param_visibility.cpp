/*
 * Keeps one parameter's visibility in step with a popup by going from the effect reference to an
 * AEGP effect handle, then to the parameter's stream, then to its hidden flag. Each stage runs
 * only while the running error is 0, and cleanup follows regardless. It relies on the plug-in id
 * stored during global setup.
 */
#include "host/param_visibility.h"

#include "host/global_setup.h"
#include "host/host_error.h"
#include "host/param_table.h"
#include "host/scoped_suite.h"

namespace morix {
namespace {

// The first error of the routine wins; later ones only matter while it is still clear.
void Keep(A_Err& running, A_Err next) {
  if (running == 0) running = next;
}

}  // namespace

PF_Err UpdateParamVisibility(const PF_InData* in_data, PF_ParamDef* params[]) {
  if (params == nullptr) return PF_Err_NONE;
  const PF_InData& in = RequireInData(in_data);
  // The count is tested first because reading the entry of a shorter array would run past its end.
  if (in.num_params <= kParamQuality || params[kParamQuality] == nullptr) return PF_Err_NONE;
  const bool hide = params[kParamQuality]->u.pd.value != kQualityCustom;

  // Declared before the handles are obtained, so the suites are still held when the disposals
  // below call through them.
  const ScopedSuite<AegpPfInterfaceSuite> pfInterface(in.pica_basicP);
  const ScopedSuite<AegpStreamSuite> streams(in.pica_basicP);
  const ScopedSuite<AegpDynamicStreamSuite> dynamicStreams(in.pica_basicP);
  const ScopedSuite<AegpEffectSuite> effects(in.pica_basicP);
  if (pfInterface->AEGP_GetNewEffectForEffect == nullptr ||
      streams->AEGP_GetNewEffectStreamByIndex == nullptr || streams->AEGP_DisposeStream == nullptr ||
      dynamicStreams->AEGP_SetDynamicStreamFlag == nullptr || effects->AEGP_DisposeEffect == nullptr) {
    RaiseHostError(PF_Err_INVALID_CALLBACK);
  }

  const AEGP_PluginID pluginId = AegpPluginId();
  AEGP_EffectRefH effect = nullptr;
  AEGP_StreamRefH stream = nullptr;
  A_Err running = pfInterface->AEGP_GetNewEffectForEffect(pluginId, in.effect_ref, &effect);
  if (running == 0) {
    running = streams->AEGP_GetNewEffectStreamByIndex(pluginId, effect, kParamCustomSamples, &stream);
  }
  if (running == 0) {
    running = dynamicStreams->AEGP_SetDynamicStreamFlag(stream, AEGP_DynStreamFlag_HIDDEN, 0, hide ? 1 : 0);
  }
  // Tests the handle, not the error, so a failed flag call still frees the stream. If that call
  // gave 4 and a disposal fails too, 4 is kept.
  if (stream != nullptr) Keep(running, streams->AEGP_DisposeStream(stream));
  if (effect != nullptr) Keep(running, effects->AEGP_DisposeEffect(effect));
  return HostCallError(running);
}

}  // namespace morix
