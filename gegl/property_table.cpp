/*
 * Joins the command line's number options with the effect's parameter rows to describe the numeric
 * properties, and turns an instance's stored values into engine settings. MakeNumberProperty takes
 * accepted range, help and default from the option, and label, slider range and precision from the
 * row. The joined arrays are built on first use and then shared unchanged, while
 * SettingsOfProperties works on a copy of the values it is given.
 */
#include "gegl/property_table.h"

#include <cmath>
#include <stdexcept>

#include "host/param_table.h"

namespace morix {
namespace {

// Which of the effect's parameters each numeric option is, and the GEGL unit that lets GIMP draw the right
// widget (a size entry for the radius, a dial for the rotation).
struct OptionParam {
  std::string_view flag;
  ParamIndex param;
  const char* unit;
};

// The order here becomes the order of NumberProperties(), which callers index by position. A flag
// must match its spelling in kNumberOptions; a mismatch shows only at run time, when the array is
// first built.
constexpr std::array<OptionParam, kNumberPropertyCount> kOptionParams = {{
    {"--radius", kParamRadius, "pixel-distance"},
    {"--aspect", kParamAspect, nullptr},
    {"--chroma-offset", kParamChromaOffset, nullptr},
    {"--highlight-gain", kParamHighlightGain, nullptr},
    {"--threshold", kParamLumaThreshold, nullptr},
    {"--softness", kParamLumaSoftness, nullptr},
    {"--jitter", kParamSamplingJitter, nullptr},
    {"--rotation", kParamSamplingRotation, "degree"},
    {"--mix", kParamEffectMix, nullptr},
}};

// The effect's angle has no slider; half a turn either way is what a dial shows.
constexpr double kAngleUiLimit = 180.0;
// GEGL's double properties need finite limits.
constexpr double kUnboundedLimit = 1e300;

// Linear search by exact text, dashes included. A throw leaves the static in NumberProperties()
// unbuilt, so the next call tries again.
const NumberOption& OptionOfFlag(std::string_view flag) {
  for (const NumberOption& o : kNumberOptions) {
    if (flag == o.flag) return o;
  }
  throw std::logic_error("no command-line option " + std::string(flag));
}

double Finite(double v) {
  if (std::isinf(v)) return v < 0 ? -kUnboundedLimit : kUnboundedLimit;
  return v;
}

NumberProperty MakeNumberProperty(const OptionParam& p) {
  const NumberOption& o = OptionOfFlag(p.flag);
  const ParamRow& row = ParamRowAt(p.param);
  NumberProperty n;
  n.name = std::string(p.flag.substr(2));
  n.label = row.name;
  n.blurb = o.help;
  n.unit = p.unit;
  n.lo = Finite(o.lo);
  n.hi = Finite(o.hi);
  n.field = o.field;
  // Read through the member pointer from a fresh EffectOptions, the same initial state a new
  // PropertyValues holds, so the declared default and an untouched instance agree.
  n.dephault = EffectOptions{}.*(o.field);
  // The slider fields are read only for a slider row; any other row gets the angle's range and one
  // decimal.
  if (row.type == PF_Param_FLOAT_SLIDER) {
    n.uiLo = row.slider.sliderMin;
    n.uiHi = row.slider.sliderMax;
    n.digits = row.slider.precision;
    if ((row.slider.displayFlags & kPercent) != 0) n.label += " (%)";
  } else {
    n.uiLo = -kAngleUiLimit;
    n.uiHi = kAngleUiLimit;
    n.digits = 1;
  }
  return n;
}

std::array<NumberProperty, kNumberPropertyCount> MakeNumberProperties() {
  std::array<NumberProperty, kNumberPropertyCount> all;
  for (size_t i = 0; i < all.size(); ++i) all[i] = MakeNumberProperty(kOptionParams[i]);
  return all;
}

std::array<QualityChoice, kQualityNames.size()> MakeQualityChoices() {
  const PopupRow& popup = ParamRowAt(kParamQuality).popup;
  const std::string_view items = popup.items;
  std::array<QualityChoice, kQualityNames.size()> all;
  size_t start = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    // With items starting "Draft (108)|Balanced (180)", the first bar is at 11, giving label 0 to
    // 11 and the next start at 12. The last item has no bar, so the end of the text stands in.
    // Fewer items than names would make substr throw.
    const size_t bar = std::min(items.find('|', start), items.size());
    all[i] = {kQualityNames[i], std::string(items.substr(start, bar - start))};
    start = bar + 1;
  }
  return all;
}

}  // namespace

const std::array<NumberProperty, kNumberPropertyCount>& NumberProperties() {
  static const std::array<NumberProperty, kNumberPropertyCount> all = MakeNumberProperties();
  return all;
}

const std::array<QualityChoice, kQualityNames.size()>& QualityChoices() {
  // Must outlive its callers' use: the enumeration registered with GLib points into these labels.
  static const std::array<QualityChoice, kQualityNames.size()> all = MakeQualityChoices();
  return all;
}

int32_t DefaultQuality() {
  return ParamRowAt(kParamQuality).popup.dephault - 1;  // the popup counts from 1
}

int32_t DefaultSamples() {
  return static_cast<int32_t>(ParamRowAt(kParamCustomSamples).slider.dephault);
}

int32_t SamplesSliderMaximum() {
  return static_cast<int32_t>(ParamRowAt(kParamCustomSamples).slider.sliderMax);
}

bool DefaultRepeatEdges() {
  return EffectOptions{}.repeatEdges;
}

BokehSettings SettingsOfProperties(const PropertyValues& values) {
  // Custom is recognised by being the last name, so a new preset has to go before it.
  constexpr size_t kCustom = kQualityNames.size() - 1;
  EffectOptions options = values.options;
  const size_t quality = values.quality >= 0 && static_cast<size_t>(values.quality) < kQualityNames.size()
                             ? static_cast<size_t>(values.quality)
                             : static_cast<size_t>(DefaultQuality());
  options.quality = std::string(kQualityNames[quality]);
  options.samples.reset();
  if (quality == kCustom) options.samples = values.samples;
  options.cpu = true;
  // The frame properties are the command line's own; a GEGL buffer is always full resolution, square pixels.
  options.pixelAspect = 1.0;
  options.proxyScale = 1.0;
  return SettingsFromOptions(options);
}

}  // namespace morix
