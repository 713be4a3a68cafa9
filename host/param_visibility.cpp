/*
 * Brings the effect's controls in line with the current choices, in two independent passes. The
 * first hides or shows one parameter through its stream; the second enables or disables the depth
 * group through the parameter UI call. Failed host calls are gathered in a running error that
 * keeps the first one, so cleanup and the second pass still run, while a missing callback or
 * function is raised at once.
 */
#include "host/param_visibility.h"

#include <cstring>

#include "host/global_setup.h"
#include "host/host_error.h"
#include "host/param_table.h"
#include "host/scoped_suite.h"
#include "params/param_values.h"

namespace morix {
namespace {

// The first error of the routine wins; later ones only matter while it is still clear.
void Keep(A_Err& running, A_Err next) {
  if (running == 0) running = next;
}

// Whether a "Depth Map" layer is chosen: its checkout at the current time holds pixels.
bool MapLayerChosen(const PF_InData& in, A_Err& running) {
  // A failed checkout also answers false, so the caller must look at running to tell it from
  // "None".
  if (in.inter.checkout_param == nullptr || in.inter.checkin_param == nullptr)
    RaiseHostError(PF_Err_INVALID_CALLBACK);
  PF_ParamDef def;
  std::memset(&def, 0, sizeof def);
  if (const PF_Err err = in.inter.checkout_param(in.effect_ref, kParamMapLayer, in.current_time, in.time_step,
                                                 in.time_scale, &def);
      err != PF_Err_NONE) {
    Keep(running, err);
    return false;
  }
  // Read before the checkin, after which the record's pixels are no longer the effect's to use.
  const bool chosen = def.u.ld.data != nullptr && def.u.ld.width > 0 && def.u.ld.height > 0;
  in.inter.checkin_param(in.effect_ref, &def);
  return chosen;
}

// Enables each of the depth group's controls that counts and disables the others.
void UpdateDepthGroupUi(const PF_InData& in, PF_ParamDef* params[], A_Err& running) {
  ParamValues values;
  // The host's popup counts from 1 and the shared table from 0: a popup value of 2 becomes 1.
  values[Param::MapIs] = params[kParamMapIs]->u.pd.value - 1;
  values[Param::FocusAtOn] = params[kParamFocusAtOn]->u.bd.value;
  // Kept apart from running, which may already hold an error of the first pass; only a failed
  // checkout may stop the update here.
  A_Err checkout = 0;
  const bool chosen = MapLayerChosen(in, checkout);
  Keep(running, checkout);
  if (checkout != 0) return;

  const ScopedSuite<ParamUtilsSuite> utils(in.pica_basicP);
  if (utils->PF_UpdateParamUI == nullptr) RaiseHostError(PF_Err_INVALID_CALLBACK);
  for (const ParamRow& row : kParamRows) {
    // The layer chooser itself is skipped: disabled along with the rest under "None", it could no
    // longer be used to choose a map.
    if (!row.defocus || !Shows(row, kShownByHost) || row.kind == ParamKind::Layer) continue;
    const int32_t index = HostIndexOf(row.param);
    if (params[index] == nullptr) continue;
    // The host takes a copy of the parameter's definition with the new UI flags.
    PF_ParamDef def = *params[index];
    const bool disabled = !chosen || !Counts(values, row.param);
    // Only the disabled bit changes; the parameter's other UI flags go back to the host as they
    // were.
    def.ui_flags = disabled ? (def.ui_flags | PF_PUI_DISABLED) : (def.ui_flags & ~PF_PUI_DISABLED);
    const A_Err err = utils->PF_UpdateParamUI(in.effect_ref, index, &def);
    Keep(running, err);
    if (err != 0) return;
  }
}

// Hides or shows "Custom Samples" through its stream; the first failure, or 0.
A_Err UpdateCustomSamples(const PF_InData& in, bool hide) {
  const ScopedSuite<AegpPfInterfaceSuite> pfInterface(in.pica_basicP);
  const ScopedSuite<AegpStreamSuite> streams(in.pica_basicP);
  const ScopedSuite<AegpDynamicStreamSuite> dynamicStreams(in.pica_basicP);
  const ScopedSuite<AegpEffectSuite> effects(in.pica_basicP);
  // Checked before any handle is obtained, so raising here leaves nothing to dispose of.
  if (pfInterface->AEGP_GetNewEffectForEffect == nullptr ||
      streams->AEGP_GetNewEffectStreamByIndex == nullptr || streams->AEGP_DisposeStream == nullptr ||
      dynamicStreams->AEGP_SetDynamicStreamFlag == nullptr || effects->AEGP_DisposeEffect == nullptr) {
    RaiseHostError(PF_Err_INVALID_CALLBACK);
  }

  const AEGP_PluginID pluginId = AegpPluginId();
  // Both handles start null, and the disposal below takes a non-null handle as one that was
  // obtained.
  AEGP_EffectRefH effect = nullptr;
  AEGP_StreamRefH stream = nullptr;
  A_Err running = pfInterface->AEGP_GetNewEffectForEffect(pluginId, in.effect_ref, &effect);
  if (running == 0) {
    running = streams->AEGP_GetNewEffectStreamByIndex(pluginId, effect, kParamCustomSamples, &stream);
  }
  if (running == 0) {
    running = dynamicStreams->AEGP_SetDynamicStreamFlag(stream, AEGP_DynStreamFlag_HIDDEN, 0, hide ? 1 : 0);
  }
  // The stream goes before the effect it was taken from. Keep lets a disposal error count only
  // when no earlier step failed.
  if (stream != nullptr) Keep(running, streams->AEGP_DisposeStream(stream));
  if (effect != nullptr) Keep(running, effects->AEGP_DisposeEffect(effect));
  return running;
}

}  // namespace

PF_Err UpdateParamVisibility(const PF_InData* in_data, PF_ParamDef* params[]) {
  if (params == nullptr) return PF_Err_NONE;
  const PF_InData& in = RequireInData(in_data);
  // num_params counts the input layer at index 0, so an index exists only when it is below the
  // count; the test comes before the array is read.
  if (in.num_params <= kParamQuality || params[kParamQuality] == nullptr) return PF_Err_NONE;
  const bool hide = params[kParamQuality]->u.pd.value != kQualityCustom;
  A_Err running = UpdateCustomSamples(in, hide);
  if (in.num_params > kParamFocusAt && params[kParamMapIs] != nullptr && params[kParamFocusAtOn] != nullptr) {
    UpdateDepthGroupUi(in, params, running);
  }
  return HostCallError(running);
}

}  // namespace morix
