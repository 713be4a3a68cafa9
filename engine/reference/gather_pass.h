#pragma once

#include <cstdint>

#include "engine/api/image_types.h"
#include "engine/kernel/gather_finish.h"
#include "engine/kernel/morix_constants.h"
#include "engine/reference/prefilter_pass.h"
#include "engine/runtime/work_image.h"

namespace morix {

// Stage 3 for pixel (x, y): sums the planes over the first `k.count` taps, red sampled on a disc widened by
// `spread` and blue on one narrowed by it, and divides colour by weight. With `k.threshold` > 0 the result is
// masked by how much of its weight came from highlights. The planes are at least 1 x 1 and of one size.
// Pure, thread-safe.
RgbaF Gather(const PlaneSet& planes, int32_t x, int32_t y, const MorixConstants& k);

// The sums that Gather finishes, for pixel (x, y); `total` receives the tap weights' sum in tap order. Pure.
GatherSums GatherSumsAt(const PlaneSet& planes, int32_t x, int32_t y, const MorixConstants& k, float& total);

// One row of the gather: writes row `y` of `result` (the planes' size) with Gather.
void GatherRow(const PlaneSet& planes, const MorixConstants& k, WorkImage& result, int32_t y);

}  // namespace morix
