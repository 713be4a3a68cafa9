#pragma once

#include "tools/options/render_options.h"

namespace morix {

// Renders the still or the frame sequence of `options`: checks the options against each other and the names
// of the files the run reads and writes against each other (usage errors, exit code 2; sequence/run_files.h),
// then every output name (unknown format, unwritable directory, a link to a file the frame reads: exit code
// 1), all before any file is read or written; then per frame reads the input, renders it and writes it
// through a temporary file, the next frame's read and the previous frame's write overlapping the render
// (sequence/frame_pipeline.h). Shows progress on standard error when it is a terminal and `quiet` is off.
// Ctrl-C or SIGTERM stops at the next abort query or step, or within the grace period of
// image_files/interrupt.h wherever the program is. Returns 0 when every frame was written or skipped as
// asked; throws CliError with the exit code otherwise (130 after Ctrl-C, 143 after SIGTERM), leaving complete
// earlier frames and no partial file. Under --missing skip, a run in which no input exists at all fails (exit
// code 1): it is a wrong pattern or path, not a gap in a sequence.
int RunRender(const RenderOptions& options);

}  // namespace morix
