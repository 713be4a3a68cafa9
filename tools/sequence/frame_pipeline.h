#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

#include "tools/image_files/host_image.h"
#include "tools/image_files/image_io.h"
#include "tools/reports/frame_outcome.h"

namespace morix {

// What to do with one frame of a sequence, decided before its input is read.
struct FrameDecision {
  bool render = true;
  FrameOutcome::Status skipStatus = FrameOutcome::Status::SkippedExisting;  // when `render` is false
  std::string reason;  // a render's: why an output that is there is replaced (FrameOutcome::reason)

  static FrameDecision Render(std::string reason = {}) {
    return {true, FrameOutcome::Status::SkippedExisting, std::move(reason)};
  }
  static FrameDecision Skip(FrameOutcome::Status status) { return {false, status, {}}; }
};

// The work of one frame, split by the thread it runs on. Reading frame n+1 (one reader thread) and writing
// frame n-1 (one writer thread) overlap the render of frame n on the thread that runs the pipeline. Two
// inputs and two outputs are held at a time, and their memory is handed back to the stages frame after frame,
// so a stage that refills a buffer of the same size takes no fresh memory and clears nothing.
struct FrameStages {
  // The frame number, input and output of frame `index` (index < count); the rest of the record is filled by
  // the pipeline. Required; pipeline's thread.
  std::function<FrameOutcome(size_t index)> describe;
  // Asked once per frame, in frame order, before the frame is read (for frame n+1 while frame n renders);
  // unset renders every frame. A skipped frame is neither read, rendered nor written, and still yields its
  // outcome in order. Pipeline's thread.
  std::function<FrameDecision(size_t index)> decide;
  // Fills `source` with the input of frame `index`; `source` holds the input of an earlier frame (or
  // nothing), whose memory it may reuse. Required; reader thread.
  std::function<void(size_t index, SourceImage& source)> read;
  // Renders frame `index` from `source` into `destination`, which it sizes itself (`destination` holds an
  // earlier frame's output, or nothing). Returns the backend that rendered ("cpu" or a GPU device's name).
  // Required; pipeline's thread, which therefore owns the GPU context and the progress display.
  std::function<std::string(size_t index, SourceImage& source, HostImage& destination)> render;
  // Writes `destination` as frame `index`'s output. `header` is the frame's input without its pixels (its
  // description, for the writer). Required; writer thread.
  std::function<void(size_t index, const HostImage& destination, const SourceImage& header)> write;
  // Receives each frame's outcome once the frame is written or skipped, in frame order. Optional; pipeline's
  // thread.
  std::function<void(const FrameOutcome&)> report;
};

// Runs frames 0..count-1 through `stages`. Outputs are written one at a time and in frame order, each frame
// after every earlier one. The first failure in frame order, whatever stage it happened in (a stage's
// exception, or a stop noticed before a render or a write: InterruptedError), ends the run: every earlier
// frame is written and reported, no later frame is written, the threads are joined (a read or write in
// progress is waited for) and the failure is rethrown. Before each frame's render `InterruptRequested()` is
// checked; and the signal path is kept naming (SetOutputInProgress) the earliest output not yet written.
// One pipeline at a time (the signal path's names are global).
void RunFramePipeline(size_t count, const FrameStages& stages);

}  // namespace morix
