/*
 * Declares the effect's parameters to the host from the shared table. Each row shown by the host
 * becomes one zeroed definition, filled by its kind and added in table order, which fixes the
 * indices the other host code uses. The custom UI is registered last, once every parameter has
 * been accepted, and any refusal is raised and ends the setup.
 */
#include "host/params_setup.h"

#include <algorithm>
#include <cstring>

#include "host/api/param_name.h"
#include "host/host_error.h"
#include "host/param_table.h"
#include "host/scoped_suite.h"

namespace morix {
namespace {

// A limit of the table's range as the host's slider takes it: finite.
float SliderLimit(double v) {
  // Clamped as a double before narrowing, so an infinite limit becomes 1000000 or -1000000.
  return static_cast<float>(std::clamp(v, -kHostSliderLimit, kHostSliderLimit));
}

PF_ParamDef MakeParamDef(const ParamRow& row) {
  const HostParamFacts facts = HostFactsOf(row.hostId);
  const PF_ParamType type = HostTypeOf(row.kind);
  PF_ParamDef def;
  // Fields not set below stay 0, and the name depends on it: strncpy writes at most one byte less
  // than the buffer holds, so the last byte remains the terminator.
  std::memset(&def, 0, sizeof def);
  def.uu.id = row.hostId;
  def.param_type = type;
  std::strncpy(ParamName(def), row.name, sizeof ParamName(def) - 1);
  def.flags = facts.flags;
  def.ui_flags = facts.uiFlags;
  def.ui_width = facts.uiWidth;
  def.ui_height = facts.uiHeight;
  switch (type) {
    case PF_Param_POPUP: {
      // The popup counts its items from 1.
      const auto dephault = static_cast<A_short>(row.dephault + 1);
      // A table default of 0 is the first item and becomes 1; value and default start out equal.
      def.u.pd.value = dephault;
      def.u.pd.dephault = dephault;
      def.u.pd.num_choices = static_cast<A_short>(ChoiceCount(row.choiceLabels));
      // The host is given the table's own string, not a copy, so the labels must outlive this
      // call.
      def.u.pd.u.namesptr = row.choiceLabels;
      break;
    }
    case PF_Param_CHECKBOX:
      def.u.bd.value = static_cast<int32_t>(row.dephault);
      def.u.bd.dephault = static_cast<PF_Boolean>(row.dephault);
      def.u.bd.u.nameptr = "";
      break;
    case PF_Param_FLOAT_SLIDER: {
      // A whole number with a gap (the blade count) offers the whole span; reading it closes the gap.
      const ParamRange valid = SpanOf(row.valid);
      const auto dephault = static_cast<float>(row.dephault);
      def.u.fs_d.value = dephault;
      def.u.fs_d.dephault = dephault;
      def.u.fs_d.valid_min = SliderLimit(valid.lo);
      def.u.fs_d.valid_max = SliderLimit(valid.hi);
      // The slider's span is the part offered for dragging and does not pass through SliderLimit,
      // so the table must give it finite ends.
      def.u.fs_d.slider_min = static_cast<float>(row.slider.lo);
      def.u.fs_d.slider_max = static_cast<float>(row.slider.hi);
      def.u.fs_d.precision = row.precision;
      def.u.fs_d.display_flags = row.unit == ParamUnit::Percent ? PF_ValueDisplayFlag_PERCENT : 0;
      def.u.fs_d.curve_tolerance = kCurveTolerance;
      break;
    }
    case PF_Param_POINT:
      // The host takes the default as a percentage in 16.16 fixed point: 50 * 65536 = 3276800.
      def.u.td.x_dephault = kFocusPointDefaultPercent * 65536;
      def.u.td.y_dephault = kFocusPointDefaultPercent * 65536;
      break;
    case PF_Param_LAYER:
      def.u.ld.dephault = PF_LayerDefault_NONE;
      break;
    default:
      // The angles start at 0 without limits, "About" holds no value and the groups start open: the zeroed
      // record says all three.
      break;
  }
  return def;
}

}  // namespace

PF_Err SetupParams(const PF_InData* in_data, PF_OutData* out_data) {
  const PF_InData& in = RequireInData(in_data);
  if (in.inter.add_param == nullptr) RaiseHostError(PF_Err_INVALID_CALLBACK);
  for (const ParamRow& row : kParamRows) {
    // Rows meant only for other front ends take no host index.
    if (!Shows(row, kShownByHost)) continue;
    PF_ParamDef def = MakeParamDef(row);
    // Index -1 appends, so the order of these calls decides each parameter's index.
    if (const PF_Err err = in.inter.add_param(in.effect_ref, -1, &def); err != PF_Err_NONE)
      RaiseHostError(err);
  }
  // The count includes the input layer, which is not added here: 29 declared rows give 30.
  if (out_data != nullptr) out_data->num_params = kParamCount;
  RegisterEffectUi(in);
  return PF_Err_NONE;
}

void RegisterEffectUi(const PF_InData& in) {
  ScopedSuite<EffectUiSuite> ui(in.pica_basicP);
  if (ui->PF_SetOptionsButtonName == nullptr) RaiseHostError(PF_Err_INVALID_CALLBACK);
  if (const PF_Err err = ui->PF_SetOptionsButtonName(in.effect_ref, "About..."); err != PF_Err_NONE)
    RaiseHostError(err);
  // Tested only after the button has been named, so the new label is already set when this raises.
  if (in.inter.register_ui == nullptr) RaiseHostError(PF_Err_INVALID_CALLBACK);
  PF_CustomUIInfo info;
  std::memset(&info, 0, sizeof info);
  info.events = PF_CustomEFlag_EFFECT;
  if (const PF_Err err = in.inter.register_ui(in.effect_ref, &info); err != PF_Err_NONE) RaiseHostError(err);
}

}  // namespace morix
