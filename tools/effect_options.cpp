/*
 * Turns command-line options into the two structures the engine takes, the settings and the frame
 * description. Both conversions take numbers as given; the only checks made here are on the
 * quality name and its combination with a sample count, and they throw UsageError.
 */
#include "tools/effect_options.h"

#include <cmath>

#include "tools/cli_errors.h"

namespace morix {
namespace {

// The effect stores percentages and converts them with one float multiplication; doing the same keeps a
// command-line render identical to the effect's at the same values (10 percent is 0.099999994, not 0.1).
float Fraction(double percent) {
  return static_cast<float>(percent) * 0.01f;
}

int32_t QualityIndex(const std::string& name) {
  for (size_t i = 0; i < kQualityNames.size(); ++i) {
    if (kQualityNames[i] == name) return static_cast<int32_t>(i);
  }
  throw UsageError("--quality: unknown quality '" + name + "'");
}

}  // namespace

BokehSettings SettingsFromOptions(const EffectOptions& options) {
  // Must match the position of "custom" in kQualityNames, since QualityIndex returns positions in
  // that array.
  constexpr int32_t kCustom = 4;
  BokehSettings s;
  s.radius = static_cast<float>(options.radius);
  s.aspect = static_cast<float>(options.aspect);
  s.chromaOffset = static_cast<float>(options.chromaOffset);
  s.highlightGain = static_cast<float>(options.highlightGain);
  s.lumaThreshold = Fraction(options.thresholdPercent);
  s.lumaSoftness = Fraction(options.softnessPercent);
  s.rotation = static_cast<float>(options.rotationDegrees);
  s.jitter = Fraction(options.jitterPercent);
  s.mix = Fraction(options.mixPercent);
  s.quality = QualityIndex(options.quality.value_or("balanced"));
  // The name is resolved before this, so an unknown quality fails even when samples are given.
  // Samples with no quality, or with "custom", end at index 4.
  if (options.samples) {
    if (options.quality && s.quality != kCustom) {
      throw UsageError("--samples selects the custom quality; it cannot be combined with --quality " +
                       *options.quality);
    }
    s.quality = kCustom;
    s.customSamples = *options.samples;
  }
  s.processing = options.cpu ? ProcessingMode::Cpu : ProcessingMode::Auto;
  s.repeatEdgePixels = options.repeatEdges;
  return s;
}

SourceFrame FrameFromOptions(const EffectOptions& options, int32_t width, int32_t height) {
  SourceFrame frame;
  frame.scaleX = options.proxyScale;
  frame.scaleY = options.proxyScale;
  frame.pixelAspect = options.pixelAspect;
  // The input's size is divided back up to full resolution: 641 pixels at scale 0.3 give 2136.67,
  // rounded to 2137.
  frame.frameWidth = static_cast<int32_t>(std::lround(width / options.proxyScale));
  frame.frameHeight = static_cast<int32_t>(std::lround(height / options.proxyScale));
  frame.sourceRect = {0, 0, width, height};
  return frame;
}

}  // namespace morix
