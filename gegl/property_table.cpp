#include "gegl/property_table.h"

#include <cmath>

#include "engine/kernel/iris.h"
#include "params/param_text.h"

namespace morix {
namespace {

// GEGL's double properties need finite limits.
constexpr double kUnboundedLimit = 1e300;

double Finite(double v) {
  if (std::isinf(v)) return v < 0 ? -kUnboundedLimit : kUnboundedLimit;
  return v;
}

// The unit keys that let GIMP draw the right widget: a size entry for pixels, a dial for degrees.
const char* UnitKey(ParamUnit unit) {
  if (unit == ParamUnit::Pixels) return "pixel-distance";
  if (unit == ParamUnit::Degrees) return "degree";
  return nullptr;
}

GeglProperty MakeProperty(const ParamRow& row) {
  GeglProperty p;
  p.param = row.param;
  p.kind = row.kind;
  p.name = row.gegl.property;
  p.label = row.name;
  if (row.unit == ParamUnit::Percent) p.label += " (%)";
  p.blurb = GeglDescription(row);
  p.unit = UnitKey(row.unit);
  const ParamRange span = SpanOf(row.valid);
  p.lo = Finite(span.lo);
  p.hi = Finite(span.hi);
  p.uiLo = row.slider.lo;
  p.uiHi = row.slider.hi;
  p.dephault = row.dephault;
  p.digits = row.precision;
  for (int32_t i = 0; row.kind == ParamKind::Choice && i < ChoiceCount(row.choiceNames); ++i) {
    p.choices.push_back(
        {std::string(ChoiceAt(row.choiceNames, i)), std::string(ChoiceAt(row.choiceLabels, i))});
  }
  return p;
}

}  // namespace

const std::vector<GeglProperty>& PropertiesOfGegl() {
  static const std::vector<GeglProperty> all = [] {
    std::vector<GeglProperty> v;
    for (const ParamRow& row : kParamRows) {
      if (Shows(row, kShownByGegl)) v.push_back(MakeProperty(row));
    }
    return v;
  }();
  return all;
}

BokehSettings SettingsOfProperties(const ParamValues& values) {
  ParamValues v = values;
  v[Param::Processing] = kProcessingCpuIndex;
  BokehSettings s = SettingsFromValues(v);
  // The blades' range here has no gap, so 1 and 2 reach the operation; they make no polygon and mean the
  // disc, which the engine takes only as 0.
  if (s.blades < kMinBlades) s.blades = 0;
  return s;
}

}  // namespace morix
