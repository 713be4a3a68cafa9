#pragma once

// The fill of the per-pixel blur on the fast path: the reference's FillFromBehind (reference/defocus_pass.h,
// step 6) over the packed sources, term for term.

#include <cstdint>

#include "engine/defocus_finish.h"
#include "engine/defocus_kernel.h"
#include "engine/fast/defocus_sources.h"
#include "engine/morix_constants.h"

namespace morix {

// The sums of output pixel (x, y)'s own kernel gathered over the pixels behind it. Pure; thread-safe.
GroupSums FillFromBehindSources(const DefocusSources& sources, const DefocusField& field,
                                const MorixConstants& k, int32_t x, int32_t y);

}  // namespace morix
