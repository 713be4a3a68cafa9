#pragma once

// The CPU pass sequence: prefilter, pre-blur, gather and post-blur, on the scalar reference (reference/) or
// the fast path (fast/): the fast path unless a test or benchmark forces the reference. The fast path runs on
// the instruction set in force (fast/instruction_set.h).

#include "engine/api/image_types.h"
#include "engine/kernel/morix_constants.h"
#include "engine/runtime/work_image.h"

namespace morix {

// Rows of one gather block: the abort query is asked before each block.
inline constexpr int32_t kGatherBlockRows = 128;

// The CPU passes: prefilter, pre-blur of the planes (planeC only when `k.threshold` > 0), gather in blocks of
// 128 rows, post-blur. `input` is taken over and released on every path. Only `frame.abortCheck` and
// `frame.abortData` are used, and only on the calling thread: before the prefilter, before each pre-blurred
// plane, before each gather block, before each post-blur pass and once at the end.
//
// Returns true with `output` holding the result (the input's size). Returns false when the abort query asked
// to stop: before the end `output` is left as it was; at the final check `output` already holds the result.
// Throws std::bad_alloc or the row runner's thread-start error, after releasing the images made so far;
// `output` is then unchanged. Concurrent calls share nothing.
bool RunCpuBokeh(WorkImage input, WorkImage& output, const MorixConstants& k, const SourceFrame& frame);

// Tests and benchmarks: makes later uniform CPU renders run the scalar reference passes (true) or the fast
// path (false, the default), to compare the two. Depth of field takes its passes through its own testing
// seam instead (depth_of_field/testing.h). Meant to be set between renders; a render reads it once, at its
// start. Thread-safe.
void ForceReferencePasses(bool reference);
bool ReferencePassesForced();

}  // namespace morix
