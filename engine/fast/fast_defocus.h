#pragma once

// The per-pixel blur's spread on the fast path: the reference's spread (reference/defocus_pass.h) in bands
// of output rows, each band on one thread with sums of its own (defocus_spread.h), so that the result does
// not depend on the number of threads.

#include <cstdint>
#include <vector>

#include "engine/defocus_kernel.h"
#include "engine/fast/defocus_sources.h"
#include "engine/fast/defocus_spread.h"
#include "engine/morix_constants.h"
#include "engine/work_image.h"

namespace morix {

// Output rows of one band of the fast spread: few enough that the sums a source of the largest radii
// touches stay in the core's own cache while the sources of a row pass over them.
inline constexpr int32_t kDefocusBandRows = 16;

// Spreads the sources over the bands [firstBand, firstBand + bandCount) of `result` and finishes their
// pixels (occlusion, fill), writing each pixel's smoothing share into `radius` (the field's size). Bands run
// on ParallelBands. Throws std::bad_alloc or the row runner's thread-start error.
void FastDefocusBands(const DefocusSources& sources, const DefocusField& field, const MorixConstants& k,
                      const SortedTaps& taps, int32_t firstBand, int32_t bandCount, WorkImage& result,
                      std::vector<float>& radius);

}  // namespace morix
