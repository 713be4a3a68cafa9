#pragma once

// The per-pixel blur's spread on the fast path: the reference's spread (reference/defocus_pass.h) in bands
// of output rows, each band on one thread with sums of its own, so that the result does not depend on the
// number of threads. A band visits only the sources that can reach it, and of each source row only the
// blocks whose radii can land a tap in it.

#include <cstdint>

#include "engine/defocus_kernel.h"
#include "engine/morix_constants.h"
#include "engine/reference/prefilter_pass.h"
#include "engine/work_image.h"

namespace morix {

// Output rows of one band of the fast spread.
inline constexpr int32_t kDefocusBandRows = 32;

// Spreads the (pre-blurred) planes over the bands [firstBand, firstBand + bandCount) of `result` and
// finishes their pixels (occlusion, fill), writing each pixel's smoothing share into `radius` (the field's
// size). Bands run on ParallelBands. Throws std::bad_alloc or the row runner's thread-start error.
void FastDefocusBands(const PlaneSet& planes, const DefocusField& field, const MorixConstants& k,
                      int32_t firstBand, int32_t bandCount, WorkImage& result, std::vector<float>& radius);

}  // namespace morix
