#include "params/param_values.h"

#include <algorithm>
#include <cmath>

namespace morix {
namespace {

float EngineFloat(const ParamRow& row, double value) {
  const float f = static_cast<float>(value);
  return row.unit == ParamUnit::Percent ? f * 0.01f : f;
}

// Clamping before truncating gives the same whole number for every value and keeps the conversion defined
// for huge ones.
int32_t WholeIn(double value, const ParamRange& range) {
  if (std::isnan(value)) return static_cast<int32_t>(range.lo);
  return static_cast<int32_t>(std::clamp(value, range.lo, range.hi));
}

}  // namespace

int32_t ClampedChoice(const ParamValues& values, Param p) {
  // A toggle is a choice of off and on, whatever non-zero number holds the on.
  if (RowOf(p).kind == ParamKind::Toggle) return values[p] != 0.0 ? 1 : 0;
  const double last = ChoiceCount(RowOf(p).choiceNames) - 1;
  return static_cast<int32_t>(WholeIn(values[p], {0.0, last}));
}

bool Counts(const ParamValues& values, Param p) {
  const ParamRow& row = RowOf(p);
  return row.onlyWithChoice < 0 || ClampedChoice(values, row.onlyWith) == row.onlyWithChoice;
}

BokehSettings SettingsFromValues(const ParamValues& values) {
  BokehSettings s;
  for (const ParamRow& row : kParamRows) {
    if (row.setting != nullptr) s.*(row.setting) = EngineFloat(row, values[row.param]);
  }
  s.quality = ClampedChoice(values, Param::Quality);
  if (Counts(values, Param::CustomSamples)) {
    s.customSamples = WholeIn(values[Param::CustomSamples], RowOf(Param::CustomSamples).valid.first);
  }
  // Unlike the quality, an unknown processing value is no nearest choice: it takes the default.
  s.processing =
      values[Param::Processing] == kProcessingCpuIndex ? ProcessingMode::Cpu : ProcessingMode::Auto;
  s.repeatEdgePixels = values[Param::RepeatEdgePixels] != 0.0;
  s.disc = static_cast<DiscProfile>(ClampedChoice(values, Param::Disc));
  s.blades = WholeIn(values[Param::IrisBlades], SpanOf(RowOf(Param::IrisBlades).valid));
  return s;
}

}  // namespace morix
