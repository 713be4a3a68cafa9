#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/options/effect_options.h"

namespace morix {

// The arguments of `morix render`, checked for form by the parser but not yet against each other.
struct RenderOptions {
  std::string input;
  std::string output;
  EffectOptions effect;
  std::optional<std::string> depth;   // "8", "16" or "float"; unset follows each file
  std::optional<std::string> frames;  // a frame list (ParseFrameList); IN and OUT then hold frame patterns
  bool keepSpill = false;
  bool force = false;  // replace read-only outputs
  bool quiet = false;
  bool gpu = false;               // fail unless a usable GPU exists
  bool allowSoftwareGpu = false;  // a software GPU device may render (tests, the curious)
  bool verbose = false;           // report on standard error which backend rendered each frame
  // For render farms (a node renders its share of a shot's frames, and is requeued after a failure):
  bool skipExisting = false;               // leave frames whose output is a complete image
  bool skipMissing = false;                // --missing skip: leave frames whose input does not exist
  std::optional<int32_t> threads;          // caps the render's threads and the image library's
  std::optional<std::string> compression;  // the output writer's compression name
  std::optional<std::string> dataType;     // "half", "float", "uint8" or "uint16"
  bool reportJson = false;                 // a JSON line per frame and a summary on standard output
  // With a depth-of-field map: each frame's radii as an image, written before the frame renders.
  std::optional<std::string> radiusOut;
};

// The largest --threads: far above what the render uses, so that a farm may pass a node's core count.
inline constexpr int32_t kMaxThreadsOption = 1024;

}  // namespace morix
