#pragma once

// The render without a bokeh (radius 0): every pixel faded toward its highlight weight by the mix. The pass
// that runs it over a frame's rows is HighlightOnlyPass (pixel_passes.h).

#include <cstdint>

#include "engine/api/image_types.h"
#include "engine/kernel/morix_constants.h"

namespace morix {

// out[x] = in[x] faded toward its highlight weight by `mix`: per channel (p * w - p) * mix + p with w the
// HighlightWeight of p under `highlight` (of which only `threshold` and `softness` are read).
void HighlightSpan(const RgbaF* in, int32_t count, const MorixConstants& highlight, float mix, RgbaF* out);

}  // namespace morix
