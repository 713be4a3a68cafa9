#include "host/read_settings.h"

#include <cstring>
#include <stdexcept>

#include "host/host_error.h"
#include "host/param_table.h"
#include "params/param_values.h"

namespace morix {
namespace {

// One parameter's definition with its current value, from the array or by checkout.
PF_ParamDef FetchParam(const ParamSource& source, int32_t index) {
  if (source.params != nullptr) {
    if (source.params[index] == nullptr) RaiseHostError(PF_Err_INVALID_CALLBACK);
    return *source.params[index];
  }
  const PF_InData& in = RequireInData(source.inData);
  // Both callbacks or neither: a parameter that could not be checked in again must not be checked out.
  if (in.inter.checkout_param == nullptr || in.inter.checkin_param == nullptr) {
    RaiseHostError(PF_Err_INVALID_CALLBACK);
  }
  PF_ParamDef def;
  std::memset(&def, 0, sizeof def);
  if (const PF_Err err =
          in.inter.checkout_param(in.effect_ref, index, in.current_time, in.time_step, in.time_scale, &def);
      err != PF_Err_NONE) {
    RaiseHostError(err);
  }
  const PF_ParamDef value = def;
  in.inter.checkin_param(in.effect_ref, &def);
  return value;
}

// The order in which the host's values are read (and, without an array, checked out).
constexpr Param kReadOrder[] = {
    Param::Radius,           Param::Aspect,       Param::ChromaOffset,     Param::HighlightGain,
    Param::LumaThreshold,    Param::LumaSoftness, Param::SamplingRotation, Param::SamplingJitter,
    Param::EffectMix,        Param::Quality,      Param::CustomSamples,    Param::Processing,
    Param::RepeatEdgePixels,
};

// A value in the table's units: a float slider's as float32, the angle's in degrees, a popup's as the index
// of its choice.
double ReadValue(const ParamSource& source, Param p) {
  const int32_t index = HostIndexOf(p);
  switch (RowOf(p).kind) {
    case ParamKind::Choice:
      return static_cast<double>(ReadIntParam(source, index)) - 1.0;
    case ParamKind::Toggle:
      return ReadIntParam(source, index);
    default:
      return ReadFloatParam(source, index);
  }
}

}  // namespace

float ReadFloatParam(const ParamSource& source, int32_t index) {
  const PF_ParamType type = HostTypeOf(ParamRowAt(index).kind);
  const PF_ParamDef def = FetchParam(source, index);
  if (type == PF_Param_FLOAT_SLIDER) return static_cast<float>(def.u.fs_d.value);
  if (type == PF_Param_ANGLE) return static_cast<float>(def.u.ad.value) * 0x1p-16f;
  throw std::logic_error("parameter is not a float slider or angle");
}

int32_t ReadIntParam(const ParamSource& source, int32_t index) {
  const PF_ParamType type = HostTypeOf(ParamRowAt(index).kind);
  const PF_ParamDef def = FetchParam(source, index);
  if (type == PF_Param_POPUP) return def.u.pd.value;
  if (type == PF_Param_CHECKBOX) return def.u.bd.value;
  throw std::logic_error("parameter is not a popup or checkbox");
}

BokehSettings ReadSettings(const PF_InData* in_data, PF_ParamDef* params[]) {
  const ParamSource source{params, in_data};
  ParamValues values;
  for (const Param p : kReadOrder) {
    // The quality is read before the custom count, which is read only when it counts.
    if (Counts(values, p)) values[p] = ReadValue(source, p);
  }
  return SettingsFromValues(values);
}

}  // namespace morix
