#pragma once

// The CPU passes of a render with a per-pixel blur, on the scalar reference when a test or benchmark forces
// the reference passes (ForceReferencePasses), on the fast path otherwise.

#include "engine/defocus_kernel.h"
#include "engine/image_types.h"
#include "engine/morix_constants.h"
#include "engine/work_image.h"

namespace morix {

// The passes of the model (reference/defocus_pass.h) for `input` and `field` (of one size). `input` is taken
// over and released once the planes are made. The abort query is asked before the planes, before every block
// of the spread's bands, before each smoothing pass and at the end (on the fast path; the reference asks
// before its planes and at the end). Returns true with `output` holding the result, false when asked to stop
// (then `output` is left as it was, unless the stop came at the final query). Throws std::bad_alloc or the
// row runner's thread-start error.
bool RunCpuDefocus(WorkImage input, const DefocusField& field, WorkImage& output, const MorixConstants& k,
                   const SourceFrame& frame);

}  // namespace morix
