#pragma once

#include <optional>
#include <string>

#include "params/param_values.h"
#include "tools/image_files/output_settings.h"
#include "tools/reports/frame_outcome.h"
#include "tools/sequence/frame_sequence.h"

namespace morix {

// True when `path` is an image that OpenImageIO opens and decodes whole: every scanline or tile of its first
// subimage read without an error. A file cut short (a copy or a write that was killed) fails the decode of
// its missing chunks, wherever they are: an EXR's chunks are found through an offset table and may have
// been written in any order, so the header and the last scanline alone do not prove the middle is there.
// Decoding costs about one frame's read, small beside a render. False for a missing file and for anything
// that is not a regular file.
bool IsCompleteImage(const std::string& path);

// What an existing output holds, for --skip-existing: whether it decodes whole (IsCompleteImage), and the
// settings it records (morix:settings), unset for an output that records none (a format without custom
// attributes, or a file that this program did not write).
struct ExistingOutput {
  bool exists = false;  // a regular file is there
  bool complete = false;
  std::optional<std::string> settings;
};
ExistingOutput ExamineOutput(const std::string& path);

// What to do with one frame before anything of it is read.
struct FrameChoices {
  bool skipExisting = false;  // --skip-existing
  bool skipMissing = false;   // --missing skip
  OutputChoices output;       // what the run's outputs are written with beyond the effect's settings
};

// The choice made for one frame: a skip's status, or a render, with the reason when an output that is there
// is rendered again (cut short, or rendered with other settings).
struct FrameVerdict {
  std::optional<FrameOutcome::Status> skip;  // nullopt: render the frame
  std::string reason;                        // why an existing output is replaced; empty otherwise
};

// The verdict on one frame: a missing input (one that does not exist at all; any other failure to read is
// left to the read, which reports it) is skipped under `skipMissing`; under `skipExisting` an output that
// decodes whole is skipped when the settings it records mean the render of `frameValues` (the frame's own
// resolved values) with `choices.output` (RecordedSettingsDiffer, `frame` the frame's number under a
// sequence) or when it records
// none, and is otherwise rendered again with the reason. The input is looked at first, so a frame whose
// input is gone is never reported as done.
FrameVerdict DecideFrame(const FrameJob& job, const FrameChoices& choices, const ParamValues& frameValues,
                         std::optional<int32_t> frame);

}  // namespace morix
