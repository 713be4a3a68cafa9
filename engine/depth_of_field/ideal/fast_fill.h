#pragma once

// The fill of the per-pixel blur on the fast path: the reference's FillFromBehind (spread_reference.h,
// step 6) over the packed sources, term for term.

#include <cstdint>

#include "engine/depth_of_field/field.h"
#include "engine/depth_of_field/ideal/fast_sources.h"
#include "engine/depth_of_field/ideal/finish.h"
#include "engine/depth_of_field/ideal/pixel_kernel.h"
#include "engine/depth_of_field/kernel.h"
#include "engine/kernel/morix_constants.h"

namespace morix {

// The sums of output pixel (x, y)'s own kernel gathered over the pixels behind it. Pure; thread-safe.
GroupSums FillFromBehindSources(const DefocusSources& sources, const DefocusField& field,
                                const MorixConstants& k, int32_t x, int32_t y);

}  // namespace morix
