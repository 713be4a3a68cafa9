#pragma once

#include <optional>
#include <string>

#include "tools/frame_outcome.h"
#include "tools/frame_sequence.h"

namespace morix {

// True when `path` is an image that OpenImageIO opens and decodes whole: every scanline or tile of its first
// subimage read without an error. A file cut short (a copy or a write that was killed) fails the decode of
// its missing chunks, wherever they are: an EXR's chunks are found through an offset table and may have
// been written in any order, so the header and the last scanline alone do not prove the middle is there.
// Decoding costs about one frame's read, small beside a render. False for a missing file and for anything
// that is not a regular file.
bool IsCompleteImage(const std::string& path);

// What to do with one frame before anything of it is read.
struct FrameChoices {
  bool skipExisting = false;  // --skip-existing
  bool skipMissing = false;   // --missing skip
};

// The status of a frame that is not to be rendered, or nullopt to render it: a missing input (one that
// does not exist at all; any other failure to read is left to the read, which reports it) is skipped under
// `skipMissing`; a complete output is skipped under `skipExisting`. The input is looked at first, so a frame
// whose input is gone is never reported as done.
std::optional<FrameOutcome::Status> DecideFrame(const FrameJob& job, const FrameChoices& choices);

}  // namespace morix
