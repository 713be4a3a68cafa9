#pragma once

// The effect's parameters: the one source of their indices, ids, names, kinds, ranges and defaults.
// Index 0 is the input layer, which the host supplies; indices 1 to 14 are declared in table order.
// The ids are what saved projects know the parameters by and never change.

#include <array>
#include <cstddef>
#include <cstdint>

#include "host/api/host_api.h"

namespace morix {

enum ParamIndex : int32_t {
  kParamInput = 0,
  kParamAbout = 1,
  kParamQuality = 2,
  kParamCustomSamples = 3,
  kParamProcessing = 4,
  kParamRepeatEdgePixels = 5,
  kParamRadius = 6,
  kParamAspect = 7,
  kParamChromaOffset = 8,
  kParamHighlightGain = 9,
  kParamLumaThreshold = 10,
  kParamLumaSoftness = 11,
  kParamSamplingJitter = 12,
  kParamSamplingRotation = 13,
  kParamEffectMix = 14,
};

// The input layer and the 14 declared parameters.
inline constexpr int32_t kParamCount = 15;

// "Quality" popup values (1-based) and "Processing" popup values.
inline constexpr int32_t kQualityCustom = 5;
inline constexpr int32_t kProcessingCpu = 2;

struct FloatSliderRow {
  float validMin = 0.0f;
  float validMax = 0.0f;
  float sliderMin = 0.0f;
  float sliderMax = 0.0f;
  float dephault = 0.0f;
  int16_t precision = 0;
  int16_t displayFlags = 0;
};

struct PopupRow {
  const char* items = nullptr;  // separated by '|'
  int16_t choices = 0;
  int16_t dephault = 0;  // 1-based
};

struct CheckboxRow {
  int32_t dephault = 0;
  const char* label = nullptr;
};

// One declared parameter. Only the member for its kind is read; angles start at 0 degrees without limits.
struct ParamRow {
  int32_t index = 0;
  int32_t id = 0;
  const char* name = nullptr;
  PF_ParamType type = 0;
  PF_ParamFlags flags = 0;
  PF_ParamUIFlags uiFlags = 0;
  int16_t uiWidth = 0;
  int16_t uiHeight = 0;
  FloatSliderRow slider{};
  PopupRow popup{};
  CheckboxRow checkbox{};
};

// Every float slider shares these.
inline constexpr float kCurveTolerance = 0.05f;

inline constexpr int16_t kPercent = PF_ValueDisplayFlag_PERCENT;

// clang-format off
inline constexpr std::array<ParamRow, 14> kParamTable = {{
  {.index = kParamAbout, .id = 1, .name = "About", .type = PF_Param_NO_DATA,
   .uiFlags = PF_PUI_CONTROL, .uiWidth = 240, .uiHeight = 60},
  {.index = kParamQuality, .id = 2, .name = "Quality", .type = PF_Param_POPUP, .flags = PF_ParamFlag_SUPERVISE,
   .popup = {"Draft (108)|Balanced (180)|High (360)|Ultra (720)|Custom", 5, 2}},
  {.index = kParamCustomSamples, .id = 3, .name = "Custom Samples", .type = PF_Param_FLOAT_SLIDER,
   .flags = PF_ParamFlag_COLLAPSE_TWIRLY | PF_ParamFlag_SKIP_REVEAL_WHEN_UNHIDDEN,
   .slider = {9, 1000, 9, 300, 300, 0, 0}},
  {.index = kParamProcessing, .id = 4, .name = "Processing", .type = PF_Param_POPUP,
   .flags = PF_ParamFlag_CANNOT_TIME_VARY, .popup = {"Auto|CPU", 2, 1}},
  {.index = kParamRepeatEdgePixels, .id = 14, .name = "Repeat Edge Pixels", .type = PF_Param_CHECKBOX,
   .flags = PF_ParamFlag_CANNOT_TIME_VARY, .checkbox = {1, ""}},
  {.index = kParamRadius, .id = 5, .name = "Radius", .type = PF_Param_FLOAT_SLIDER,
   .slider = {0, 500, 0, 100, 15, 1, 0}},
  {.index = kParamAspect, .id = 6, .name = "Aspect", .type = PF_Param_FLOAT_SLIDER,
   .slider = {0.01f, 2, 0.1f, 2, 1, 2, 0}},
  {.index = kParamChromaOffset, .id = 7, .name = "Chroma Offset", .type = PF_Param_FLOAT_SLIDER,
   .slider = {0, 100, 0, 10, 1, 2, 0}},
  {.index = kParamHighlightGain, .id = 8, .name = "Highlight Gain", .type = PF_Param_FLOAT_SLIDER,
   .slider = {0, 10000, 0, 100, 0, 2, 0}},
  {.index = kParamLumaThreshold, .id = 9, .name = "Luma Threshold", .type = PF_Param_FLOAT_SLIDER,
   .slider = {0, 1000, 0, 100, 0, 1, kPercent}},
  {.index = kParamLumaSoftness, .id = 10, .name = "Luma Softness", .type = PF_Param_FLOAT_SLIDER,
   .slider = {0, 100, 0, 100, 10, 1, kPercent}},
  {.index = kParamSamplingJitter, .id = 11, .name = "Sampling Jitter", .type = PF_Param_FLOAT_SLIDER,
   .slider = {0, 100, 0, 100, 0, 1, kPercent}},
  {.index = kParamSamplingRotation, .id = 12, .name = "Sampling Rotation", .type = PF_Param_ANGLE},
  {.index = kParamEffectMix, .id = 13, .name = "Effect Mix", .type = PF_Param_FLOAT_SLIDER,
   .slider = {0, 100, 0, 100, 100, 1, kPercent}},
}};
// clang-format on

// The row of a declared parameter (index 1 to 14).
constexpr const ParamRow& ParamRowAt(int32_t index) {
  return kParamTable[static_cast<std::size_t>(index - 1)];
}

}  // namespace morix
