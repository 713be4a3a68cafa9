#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "engine/image_types.h"
#include "engine/render_settings.h"

namespace morix {

// The effect's settings as the user types them: the effect's own parameters in its units (pixels, degrees,
// percent), the quality by name, and the two frame properties that the host would otherwise supply.
struct EffectOptions {
  std::optional<std::string> quality;  // a name of kQualityNames; unset means "balanced"
  std::optional<int32_t> samples;      // the custom count; selects the custom quality
  double radius = 15.0;
  double aspect = 1.0;
  double chromaOffset = 1.0;
  double highlightGain = 0.0;
  double thresholdPercent = 0.0;
  double softnessPercent = 10.0;
  double jitterPercent = 0.0;
  double rotationDegrees = 0.0;
  double mixPercent = 100.0;
  bool repeatEdges = true;
  bool cpu = false;
  double pixelAspect = 1.0;  // pixel width over height, as anamorphic footage declares it
  double proxyScale = 1.0;   // the input is this fraction of the full resolution
};

// One numeric option: its flag, what it means, where it lands and the values it accepts. The ranges of the
// effect's parameters are the ones a user may type into the effect, not the narrower slider ranges.
struct NumberOption {
  const char* flag;
  const char* valueName;
  const char* help;
  double EffectOptions::*field;
  double lo;
  double hi;
};

inline constexpr double kUnbounded = std::numeric_limits<double>::infinity();

inline constexpr std::array<NumberOption, 11> kNumberOptions = {{
    {"--radius", "PX", "bokeh radius in full-resolution pixels", &EffectOptions::radius, 0, 500},
    {"--aspect", "A", "kernel aspect: width divided by it, height multiplied by it", &EffectOptions::aspect,
     0.01, 2},
    {"--chroma-offset", "F", "red/blue fringe strength", &EffectOptions::chromaOffset, 0, 100},
    {"--highlight-gain", "G", "boost of bright pixels", &EffectOptions::highlightGain, 0, 10000},
    {"--threshold", "PCT", "luma threshold in percent; 0 keeps all light", &EffectOptions::thresholdPercent,
     0, 1000},
    {"--softness", "PCT", "luma softness in percent", &EffectOptions::softnessPercent, 0, 100},
    {"--jitter", "PCT", "sampling jitter in percent", &EffectOptions::jitterPercent, 0, 100},
    {"--rotation", "DEG", "sampling rotation in degrees", &EffectOptions::rotationDegrees, -kUnbounded,
     kUnbounded},
    {"--mix", "PCT", "effect mix in percent; 0 gives the input back", &EffectOptions::mixPercent, 0, 100},
    {"--pixel-aspect", "P", "pixel aspect ratio of the footage", &EffectOptions::pixelAspect, 0.01, 100},
    {"--proxy-scale", "S", "the input is a proxy at S of full resolution", &EffectOptions::proxyScale, 0.01,
     1},
}};

inline constexpr std::array<std::string_view, 5> kQualityNames = {"draft", "balanced", "high", "ultra",
                                                                  "custom"};
inline constexpr int32_t kMinSamples = 9;
inline constexpr int32_t kMaxSamples = 1000;

// The engine settings for `options`, converted the way the effect converts its parameters: percentages to
// fractions by a float multiplication with 0.01, the quality name to its preset index. `samples` selects the
// custom quality. Raises a usage error (CliError, exit code 2) when `samples` is combined with a quality
// other than "custom", or the quality name is unknown. Values are taken as they are: the option checks have
// already kept them finite and within range.
BokehSettings SettingsFromOptions(const EffectOptions& options);

// The frame description of an input of `width` x `height` pixels: the proxy scale as the downsample factor
// of both axes, the pixel aspect, the full-resolution size that the proxy stands for, and the whole input as
// the source rectangle. No abort query is set.
SourceFrame FrameFromOptions(const EffectOptions& options, int32_t width, int32_t height);

}  // namespace morix
