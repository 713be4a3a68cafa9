#include "host/read_settings.h"

#include <cmath>
#include <cstring>
#include <span>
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
    Param::RepeatEdgePixels, Param::IrisBlades,   Param::BladeCurvature,   Param::IrisRotation,
};
constexpr Param kMapReadOrder[] = {
    Param::MapLayerChannel, Param::MapIs,     Param::FocusValue, Param::FocusDistance,
    Param::InvertMap,       Param::FocusAtOn, Param::FocusAt,
};

// A number in the table's units: a float slider's as float32, an angle's in degrees, a popup's as the index
// of its choice, a checkbox's value.
double ReadNumber(const ParamSource& source, Param p) {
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

// The rows of `order` that count, read in that order: a row that counts only with another's choice follows
// it and is read only when it counts.
ParamValues ReadValues(const ParamSource& source, std::span<const Param> order) {
  ParamValues values;
  for (const Param p : order) {
    if (!Counts(values, p)) continue;
    if (RowOf(p).kind == ParamKind::Point) {
      values.Point(p) = ReadPointParam(source, HostIndexOf(p));
    } else {
      values[p] = ReadNumber(source, p);
    }
  }
  return values;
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

PixelPoint ReadPointParam(const ParamSource& source, int32_t index) {
  if (HostTypeOf(ParamRowAt(index).kind) != PF_Param_POINT)
    throw std::logic_error("parameter is not a point");
  const PF_ParamDef def = FetchParam(source, index);
  const auto pixel = [](PF_Fixed v) { return static_cast<int32_t>(std::floor(v * 0x1p-16)); };
  return {pixel(def.u.td.x_value), pixel(def.u.td.y_value)};
}

BokehSettings ReadSettings(const PF_InData* in_data, PF_ParamDef* params[]) {
  BokehSettings settings = SettingsFromValues(ReadValues({params, in_data}, kReadOrder));
  // The slider has no gap: as in GEGL, the counts that make no polygon give the disc.
  if (settings.blades < kMinBlades) settings.blades = 0;
  return settings;
}

MapSettings ReadMapSettings(const PF_InData* in_data, PF_ParamDef* params[]) {
  const ParamValues values = ReadValues({params, in_data}, kMapReadOrder);
  MapSettings map;
  map.kind = ClampedChoice(values, Param::MapIs) == kMapIsDistanceIndex ? MapKind::Depth : MapKind::Blur;
  map.channel = ClampedChoice(values, Param::MapLayerChannel);
  map.invert = map.kind == MapKind::Blur && values[Param::InvertMap] != 0.0;
  map.focus =
      static_cast<float>(values[map.kind == MapKind::Blur ? Param::FocusValue : Param::FocusDistance]);
  map.focusAt = Counts(values, Param::FocusAt);
  map.point = values.Point(Param::FocusAt).value_or(PixelPoint{});
  return map;
}

}  // namespace morix
