#pragma once

// The operation's properties: the effect's parameters under the command line's option names (`radius`,
// `chroma-offset`, ...), with the command line's accepted ranges and defaults and the effect's slider ranges,
// labels and display precision. Everything here is read from those two tables, so the operation cannot
// drift from either; nothing here knows GEGL.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/render_settings.h"
#include "tools/effect_options.h"

namespace morix {

// One floating-point property.
struct NumberProperty {
  std::string name;            // the option's flag without its dashes
  std::string label;           // the effect's parameter name, "(%)" added for percentages
  std::string blurb;           // the option's help text
  const char* unit = nullptr;  // GEGL's unit key ("pixel-distance", "degree"), or null
  double lo = 0.0;             // accepted range; an unbounded side is +-1e300 (GEGL needs finite limits)
  double hi = 0.0;
  double uiLo = 0.0;  // the effect's slider range
  double uiHi = 0.0;
  double dephault = 0.0;
  int32_t digits = 0;                      // decimals the effect displays
  double EffectOptions::*field = nullptr;  // where a value lands
};

inline constexpr size_t kNumberPropertyCount = 9;

// The nine numeric properties, in the effect's order: radius, aspect, chroma-offset, highlight-gain,
// threshold, softness, jitter, rotation, mix. Built once; thread-safe after the first call.
const std::array<NumberProperty, kNumberPropertyCount>& NumberProperties();

// The quality property's values: names as the command line spells them ("draft" ... "custom"), labels as the
// effect's popup shows them ("Draft (108)" ... "Custom").
struct QualityChoice {
  std::string_view name;
  std::string label;
};
const std::array<QualityChoice, kQualityNames.size()>& QualityChoices();

// The other three properties: their names, ranges and defaults.
inline constexpr const char* kQualityProperty = "quality";
inline constexpr const char* kSamplesProperty = "samples";
inline constexpr const char* kRepeatEdgesProperty = "repeat-edges";
int32_t DefaultQuality();        // index into QualityChoices: "balanced"
int32_t DefaultSamples();        // the effect's custom count, 300
int32_t SamplesSliderMaximum();  // the effect's slider end for the custom count
bool DefaultRepeatEdges();       // true: the output keeps the input's extent

// What one operation instance holds: the numeric options, the quality index and the custom count.
struct PropertyValues {
  EffectOptions options;  // only the numeric fields and repeatEdges are used
  int32_t quality = DefaultQuality();
  int32_t samples = DefaultSamples();
};

// The engine settings for `values`, converted exactly as the command line converts the same option values
// (SettingsFromOptions): the custom count counts only with the custom quality. Always on the CPU: the
// operation carries no GPU backend. A quality index outside the choices is taken as the default. Pure.
BokehSettings SettingsOfProperties(const PropertyValues& values);

}  // namespace morix
