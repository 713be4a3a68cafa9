#pragma once

#include <cstdint>
#include <string>

namespace morix {

// What became of one frame of `morix render`: the record that the progress display, the verbose lines and the
// machine-readable report are made from. Produced once per frame, in frame order, on the thread that runs the
// command.
struct FrameOutcome {
  enum class Status {
    Rendered,         // read, rendered and written
    SkippedExisting,  // --skip-existing: a complete output was already there
    SkippedMissing,   // --missing skip: the input does not exist
  };
  size_t index = 0;   // position in the plan
  int32_t frame = 0;  // frame number; 0 for a still
  std::string input;
  std::string output;
  Status status = Status::Rendered;
  double readMs = 0.0;    // wall time of the frame's read, decoding included
  double renderMs = 0.0;  // wall time of the engine's render
  double writeMs = 0.0;   // wall time of the write, encoding, flush and rename included
  std::string backend;    // "cpu" or the GPU device's name; empty when nothing was rendered
  std::string settings;   // the frame's own effect settings, as its output records them (morix:settings)
  std::string reason;     // a rendered frame's: why the output that was there is replaced; usually empty
};

}  // namespace morix
