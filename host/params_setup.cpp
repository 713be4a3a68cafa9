/*
 * Turns the parameter table into host parameter records and hands them over one by one, then sets
 * up the options button and custom UI events. MakeParamDef does the translation for a row,
 * SetupParams drives the loop, and RegisterEffectUi runs last, once the parameters and their count
 * are in place. A failure at any point raises and skips what remains.
 */
#include "host/params_setup.h"

#include <cstring>

#include "host/api/param_name.h"
#include "host/host_error.h"
#include "host/param_table.h"
#include "host/scoped_suite.h"

namespace morix {
namespace {

PF_ParamDef MakeParamDef(const ParamRow& row) {
  PF_ParamDef def;
  // Clears the fields no branch below sets, and supplies the terminator that the name copy depends
  // on.
  std::memset(&def, 0, sizeof def);
  def.uu.id = row.id;
  def.param_type = row.type;
  // Copies at most one byte less than the field holds; the last byte stays 0, so an overlong name
  // is cut but still terminated.
  std::strncpy(ParamName(def), row.name, sizeof ParamName(def) - 1);
  def.flags = row.flags;
  def.ui_flags = row.uiFlags;
  def.ui_width = row.uiWidth;
  def.ui_height = row.uiHeight;
  switch (row.type) {
    case PF_Param_POPUP:
      // The current value and the default are separate fields; both are set so that the parameter
      // starts at its default.
      def.u.pd.value = row.popup.dephault;
      def.u.pd.dephault = row.popup.dephault;
      def.u.pd.num_choices = row.popup.choices;
      def.u.pd.u.namesptr = row.popup.items;
      break;
    case PF_Param_CHECKBOX:
      def.u.bd.value = row.checkbox.dephault;
      def.u.bd.dephault = static_cast<PF_Boolean>(row.checkbox.dephault);
      def.u.bd.u.nameptr = row.checkbox.label;
      break;
    case PF_Param_FLOAT_SLIDER:
      def.u.fs_d.value = row.slider.dephault;
      def.u.fs_d.dephault = row.slider.dephault;
      def.u.fs_d.valid_min = row.slider.validMin;
      def.u.fs_d.valid_max = row.slider.validMax;
      def.u.fs_d.slider_min = row.slider.sliderMin;
      def.u.fs_d.slider_max = row.slider.sliderMax;
      def.u.fs_d.precision = row.slider.precision;
      def.u.fs_d.display_flags = row.slider.displayFlags;
      def.u.fs_d.curve_tolerance = kCurveTolerance;
      break;
    default:
      // The angle starts at 0 without limits and "About" holds no value: the zeroed record says both.
      break;
  }
  return def;
}

}  // namespace

PF_Err SetupParams(const PF_InData* in_data, PF_OutData* out_data) {
  const PF_InData& in = RequireInData(in_data);
  if (in.inter.add_param == nullptr) RaiseHostError(PF_Err_INVALID_CALLBACK);
  for (const ParamRow& row : kParamTable) {
    PF_ParamDef def = MakeParamDef(row);
    if (const PF_Err err = in.inter.add_param(in.effect_ref, -1, &def); err != PF_Err_NONE)
      RaiseHostError(err);
  }
  // One more than the table's 14 rows, because the input layer at index 0 counts although it is
  // never added here.
  if (out_data != nullptr) out_data->num_params = kParamCount;
  RegisterEffectUi(in);
  return PF_Err_NONE;
}

void RegisterEffectUi(const PF_InData& in) {
  ScopedSuite<EffectUiSuite> ui(in.pica_basicP);
  if (ui->PF_SetOptionsButtonName == nullptr) RaiseHostError(PF_Err_INVALID_CALLBACK);
  if (const PF_Err err = ui->PF_SetOptionsButtonName(in.effect_ref, "About..."); err != PF_Err_NONE)
    RaiseHostError(err);
  // Checked only now, so when this raises the button has already been labelled and num_params
  // already written.
  if (in.inter.register_ui == nullptr) RaiseHostError(PF_Err_INVALID_CALLBACK);
  PF_CustomUIInfo info;
  std::memset(&info, 0, sizeof info);
  info.events = PF_CustomEFlag_EFFECT;
  if (const PF_Err err = in.inter.register_ui(in.effect_ref, &info); err != PF_Err_NONE) RaiseHostError(err);
}

}  // namespace morix
