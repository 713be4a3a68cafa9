#pragma once

#include <optional>
#include <string>

#include "tools/effect_options.h"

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
};

// Renders the still or the frame sequence of `options`: checks the options against each other (usage
// errors, exit code 2), then every output name (unknown format, unwritable directory, an output that is
// the input: exit code 1), all before any file is read or written; then per frame reads the input (the
// next frame is read while the current one renders), renders it and writes it through a temporary file.
// Shows progress on standard error when it is a terminal and `quiet` is off. Ctrl-C or SIGTERM stops at
// the next abort query or step, or within the grace period of interrupt.h wherever the program is. Returns
// 0 when every frame was written; throws CliError with the exit code otherwise (130 after Ctrl-C, 143
// after SIGTERM), leaving complete earlier frames and no partial file.
int RunRender(const RenderOptions& options);

}  // namespace morix
