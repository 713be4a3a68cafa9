#pragma once

#include <cstdint>
#include <type_traits>

namespace morix {

// Which backend runs the bokeh passes. The CPU value is 2, not 1: the host's "Processing" popup maps
// its second entry straight onto it.
enum class ProcessingMode : int32_t {
  Auto = 0,  // GPU when it can, CPU otherwise and after any GPU failure
  Cpu = 2,   // CPU only
};
static_assert(static_cast<int32_t>(ProcessingMode::Cpu) == 2);

// How the kernel lights its disc. The rim disc is the effect's own look (and the host's): each ring weighs
// with the square of its index, so a highlight becomes a ring brightening toward its rim. The even disc gives
// every part of the disc the same light, as most lenses do.
enum class DiscProfile : int32_t {
  Rim = 0,
  Even = 1,
};

// The settings of one render, already in engine units. The float fields must be finite when the record
// reaches RenderBokeh; clamping happens where each field is used, but for the iris's blade count and
// curvature, which RenderBokeh refuses out of their ranges.
struct BokehSettings {
  float radius = 0.0f;         // full-resolution layer pixels
  float aspect = 1.0f;         // horizontal radius divided by it, vertical multiplied by it
  float chromaOffset = 1.0f;   // red/blue separation strength
  float highlightGain = 0.0f;  // gain of the ninth-power highlight boost
  float lumaThreshold = 0.0f;  // fraction; 0 switches the highlight mask off
  int32_t quality = 1;         // 0 Draft, 1 Balanced, 2 High, 3 Ultra, 4 Custom
  int32_t customSamples = 300;
  float rotation = 0.0f;      // degrees
  float jitter = 0.0f;        // fraction
  float lumaSoftness = 0.1f;  // fraction
  float mix = 1.0f;           // 0 = source only, 1 = effect only
  ProcessingMode processing = ProcessingMode::Auto;
  bool repeatEdgePixels = true;
  // The iris (engine/kernel/iris.h). The host never sets these, so its renders keep the disc.
  int32_t blades = 0;           // 0 the disc, or 3..16
  float bladeCurvature = 0.0f;  // 0 straight sides .. 1 the disc
  float irisRotation = 0.0f;    // degrees, counter-clockwise on screen; at 0 a corner points along +x
  // The host never sets this either, so its renders keep the rim disc.
  DiscProfile disc = DiscProfile::Rim;
};

// The host keeps a byte copy of the settings between pre-render and render.
static_assert(std::is_trivially_copyable_v<BokehSettings>);
static_assert(std::is_standard_layout_v<BokehSettings>);

}  // namespace morix
