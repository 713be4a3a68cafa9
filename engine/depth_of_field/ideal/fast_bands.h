#pragma once

// The per-pixel blur's spread on the fast path: the reference's spread (spread_reference.h) in bands
// of output rows, each band on one thread with sums of its own (fast_spread.h), so that the result does
// not depend on the number of threads.

#include <cstdint>
#include <vector>

#include "engine/api/image_types.h"
#include "engine/depth_of_field/field.h"
#include "engine/depth_of_field/ideal/fast_sources.h"
#include "engine/depth_of_field/ideal/fast_spread.h"
#include "engine/depth_of_field/ideal/pixel_kernel.h"
#include "engine/depth_of_field/kernel.h"
#include "engine/kernel/morix_constants.h"
#include "engine/runtime/work_image.h"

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

// The whole spread on the fast path for `input` (the field's size, its storage taken by the sources):
// sources, bands, smoothing blur. The abort query is asked before every block of bands and before each
// smoothing pass; false when it asked to stop. Throws std::bad_alloc or the row runner's thread-start error.
bool RenderSpreadFast(WorkImage& input, const DefocusField& field, const MorixConstants& k,
                      const SourceFrame& frame, WorkImage& result);

}  // namespace morix
