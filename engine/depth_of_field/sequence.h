#pragma once

// The CPU passes of a render with depth of field: the layered model's fast form, or the form a test or
// benchmark asks for (depth_of_field/passes.h).

#include <algorithm>
#include <cstdint>

#include "engine/api/image_types.h"
#include "engine/api/render_settings.h"
#include "engine/depth_of_field/field.h"
#include "engine/depth_of_field/kernel.h"
#include "engine/depth_of_field/passes.h"
#include "engine/kernel/morix_constants.h"
#include "engine/runtime/work_image.h"

namespace morix {

// The passes for `input` and `field` (of one size) under `settings` and `frame` (each level's kernel
// record), `k` the full radius's record. `input` is taken over. The abort query is asked at the start, before
// every level, before the finish and at the end (DefocusAbortQueries; the reference and the ideal ask at the
// start and the end only). Returns true with `output` holding the result, false when asked to stop (then
// `output` is left as it was, unless the stop came at the final query). Throws std::bad_alloc or the row
// runner's thread-start error.
bool RunCpuDefocus(WorkImage input, const DefocusField& field, WorkImage& output, const MorixConstants& k,
                   const BokehSettings& settings, const SourceFrame& frame, const DefocusPasses& passes = {});

// How many times the fast form asks the abort query for a frame of `levels` levels when no stop is asked.
inline int32_t DefocusAbortQueries(int64_t levels) {
  return static_cast<int32_t>(std::min<int64_t>(levels + 3, 1 << 30));
}

}  // namespace morix
