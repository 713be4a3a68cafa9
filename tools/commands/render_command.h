#pragma once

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

// Renders the still or the frame sequence of `options`: checks the options against each other and the names
// of the files the run reads and writes against each other (usage errors, exit code 2; run_files.h), then
// every output name (unknown format, unwritable directory, a link to a file the frame reads: exit code 1),
// all before any file is read or written; then per frame reads the input, renders it
// and writes it through a temporary file, the next frame's read and the previous frame's write overlapping
// the render (frame_pipeline.h).
// Shows progress on standard error when it is a terminal and `quiet` is off. Ctrl-C or SIGTERM stops at
// the next abort query or step, or within the grace period of interrupt.h wherever the program is. Returns
// 0 when every frame was written or skipped as asked; throws CliError with the exit code otherwise (130
// after Ctrl-C, 143 after SIGTERM), leaving complete earlier frames and no partial file. Under --missing
// skip, a run in which no input exists at all fails (exit code 1): it is a wrong pattern or path, not a
// gap in a sequence.
int RunRender(const RenderOptions& options);

}  // namespace morix
