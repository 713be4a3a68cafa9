#pragma once

// The effect's parameters as the host declares them: their indices, and what only the host knows of them
// (flags, control sizes, the host's kinds), keyed by id. Names, kinds, ranges and defaults are the shared
// table's (params/effect_params.h), whose host rows are the host's parameters in order of declaration.
// Index 0 is the input layer, which the host supplies; indices 1 to 14 are the effect's first parameters,
// and the "Iris" and "Depth of Field" groups follow them, all declared in table order.

#include <array>
#include <cstddef>
#include <cstdint>

#include "host/api/host_api.h"
#include "params/effect_params.h"

namespace morix {

enum ParamIndex : int32_t {
  kParamInput = 0,
  kParamAbout = HostIndexOf(Param::About),
  kParamQuality = HostIndexOf(Param::Quality),
  kParamCustomSamples = HostIndexOf(Param::CustomSamples),
  kParamProcessing = HostIndexOf(Param::Processing),
  kParamRepeatEdgePixels = HostIndexOf(Param::RepeatEdgePixels),
  kParamRadius = HostIndexOf(Param::Radius),
  kParamAspect = HostIndexOf(Param::Aspect),
  kParamChromaOffset = HostIndexOf(Param::ChromaOffset),
  kParamHighlightGain = HostIndexOf(Param::HighlightGain),
  kParamLumaThreshold = HostIndexOf(Param::LumaThreshold),
  kParamLumaSoftness = HostIndexOf(Param::LumaSoftness),
  kParamSamplingJitter = HostIndexOf(Param::SamplingJitter),
  kParamSamplingRotation = HostIndexOf(Param::SamplingRotation),
  kParamEffectMix = HostIndexOf(Param::EffectMix),
  kParamIrisBlades = HostIndexOf(Param::IrisBlades),
  kParamMapLayer = HostIndexOf(Param::MapLayer),
  kParamMapIs = HostIndexOf(Param::MapIs),
  kParamFocusAtOn = HostIndexOf(Param::FocusAtOn),
  kParamFocusAt = HostIndexOf(Param::FocusAt),
};

constexpr int32_t HostRowCount() {
  int32_t n = 0;
  for (const ParamRow& row : kParamRows) n += Shows(row, kShownByHost) ? 1 : 0;
  return n;
}

// The input layer and the declared parameters: the first 14, then the two groups (15 to 19 the iris, 20 to
// 29 depth of field).
inline constexpr int32_t kParamCount = HostRowCount() + 1;
static_assert(kParamCount == 30 && kParamEffectMix == 14 && HostIndexOf(Param::IrisGroup) == 15 &&
              HostIndexOf(Param::DepthGroupEnd) == 29);

// "Quality" and "Processing" popup values (1-based).
inline constexpr int32_t kQualityCustom = kQualityCustomIndex + 1;
inline constexpr int32_t kProcessingCpu = kProcessingCpuIndex + 1;

// What the host alone knows of a parameter; a parameter without an entry has none of it.
struct HostParamFacts {
  int32_t id = 0;
  PF_ParamFlags flags = 0;
  PF_ParamUIFlags uiFlags = 0;
  int16_t uiWidth = 0;
  int16_t uiHeight = 0;
};

// clang-format off
inline constexpr std::array<HostParamFacts, 8> kHostParamFacts = {{
  {.id = 1, .uiFlags = PF_PUI_CONTROL, .uiWidth = 240, .uiHeight = 60},
  {.id = 2, .flags = PF_ParamFlag_SUPERVISE},
  {.id = 3, .flags = PF_ParamFlag_COLLAPSE_TWIRLY | PF_ParamFlag_SKIP_REVEAL_WHEN_UNHIDDEN},
  {.id = 4, .flags = PF_ParamFlag_CANNOT_TIME_VARY},
  {.id = 14, .flags = PF_ParamFlag_CANNOT_TIME_VARY},
  // The depth group's controls are enabled and disabled by the map layer, the map's kind and the focus
  // point's toggle (param_visibility.h): the host tells the effect when they change.
  {.id = 21, .flags = PF_ParamFlag_SUPERVISE},
  {.id = 23, .flags = PF_ParamFlag_SUPERVISE},
  {.id = 27, .flags = PF_ParamFlag_SUPERVISE},
}};
// clang-format on

constexpr HostParamFacts HostFactsOf(int32_t id) {
  for (const HostParamFacts& f : kHostParamFacts) {
    if (f.id == id) return f;
  }
  return {.id = id};
}

// The host's kind for a parameter: whole numbers too are float sliders, shown without decimals.
constexpr PF_ParamType HostTypeOf(ParamKind kind) {
  switch (kind) {
    case ParamKind::Control:
    case ParamKind::File:  // the command line's and GEGL's rows only
    case ParamKind::Channel:
      return PF_Param_NO_DATA;
    case ParamKind::Point:
      return PF_Param_POINT;
    case ParamKind::Layer:
      return PF_Param_LAYER;
    case ParamKind::GroupStart:
      return PF_Param_GROUP_START;
    case ParamKind::GroupEnd:
      return PF_Param_GROUP_END;
    case ParamKind::Choice:
      return PF_Param_POPUP;
    case ParamKind::Toggle:
      return PF_Param_CHECKBOX;
    case ParamKind::Angle:
      return PF_Param_ANGLE;
    case ParamKind::Integer:
    case ParamKind::Number:
      return PF_Param_FLOAT_SLIDER;
  }
  return PF_Param_NO_DATA;
}

// Every float slider shares these.
inline constexpr float kCurveTolerance = 0.05f;
// A slider's limits where the table's range has none: the host's sliders take finite numbers.
inline constexpr double kHostSliderLimit = 1e6;

// The row of a declared parameter (index 1 to kParamCount - 1).
constexpr const ParamRow& ParamRowAt(int32_t index) {
  for (const ParamRow& row : kParamRows) {
    if (HostIndexOf(row.param) == index) return row;
  }
  return kParamRows[0];
}

// A focus point's default, in percent of the layer's width and height: its middle.
inline constexpr int32_t kFocusPointDefaultPercent = 50;

}  // namespace morix
