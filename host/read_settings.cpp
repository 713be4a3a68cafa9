#include "host/read_settings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "host/host_error.h"
#include "host/param_table.h"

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

float Percent(float value) {
  return value * 0.01f;
}

}  // namespace

float ReadFloatParam(const ParamSource& source, int32_t index) {
  const PF_ParamType type = ParamRowAt(index).type;
  const PF_ParamDef def = FetchParam(source, index);
  if (type == PF_Param_FLOAT_SLIDER) return static_cast<float>(def.u.fs_d.value);
  if (type == PF_Param_ANGLE) return static_cast<float>(def.u.ad.value) * 0x1p-16f;
  throw std::logic_error("parameter is not a float slider or angle");
}

int32_t ReadIntParam(const ParamSource& source, int32_t index) {
  const PF_ParamType type = ParamRowAt(index).type;
  const PF_ParamDef def = FetchParam(source, index);
  if (type == PF_Param_POPUP) return def.u.pd.value;
  if (type == PF_Param_CHECKBOX) return def.u.bd.value;
  throw std::logic_error("parameter is not a popup or checkbox");
}

BokehSettings ReadSettings(const PF_InData* in_data, PF_ParamDef* params[]) {
  const ParamSource source{params, in_data};
  BokehSettings s;
  s.radius = ReadFloatParam(source, kParamRadius);
  s.aspect = ReadFloatParam(source, kParamAspect);
  s.chromaOffset = ReadFloatParam(source, kParamChromaOffset);
  s.highlightGain = ReadFloatParam(source, kParamHighlightGain);
  s.lumaThreshold = Percent(ReadFloatParam(source, kParamLumaThreshold));
  s.lumaSoftness = Percent(ReadFloatParam(source, kParamLumaSoftness));
  s.rotation = ReadFloatParam(source, kParamSamplingRotation);
  s.jitter = Percent(ReadFloatParam(source, kParamSamplingJitter));
  s.mix = Percent(ReadFloatParam(source, kParamEffectMix));
  // In 64 bits: the host's popup value may be any 32-bit number, and value - 1 must not overflow.
  s.quality =
      static_cast<int32_t>(std::clamp<int64_t>(int64_t{ReadIntParam(source, kParamQuality)} - 1, 0, 4));
  if (s.quality == kQualityCustom - 1) {
    const float samples = ReadFloatParam(source, kParamCustomSamples);
    // Clamping before truncating gives the same count for every number and keeps the conversion defined
    // for huge values; NaN takes the smallest count.
    s.customSamples = std::isnan(samples) ? 9 : static_cast<int32_t>(std::clamp(samples, 9.0f, 1000.0f));
  }
  s.processing =
      ReadIntParam(source, kParamProcessing) == kProcessingCpu ? ProcessingMode::Cpu : ProcessingMode::Auto;
  s.repeatEdgePixels = ReadIntParam(source, kParamRepeatEdgePixels) != 0;
  return s;
}

}  // namespace morix
