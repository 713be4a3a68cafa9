#pragma once

// The render without a bokeh (radius 0): every pixel faded toward its highlight weight by the mix, straight
// from the source buffer to the destination.

#include <cstdint>

#include "engine/image_types.h"
#include "engine/morix_constants.h"

namespace morix {

// out[x] = in[x] faded toward its highlight weight by `mix`: per channel (p * w - p) * mix + p with w the
// HighlightWeight of p under `highlight` (of which only `threshold` and `softness` are read).
void HighlightSpan(const RgbaF* in, int32_t count, const MorixConstants& highlight, float mix, RgbaF* out);

// Destination row j = the source pixels p at the same layer points, each as HighlightSpan gives it. Writes
// only row j, so ParallelRows may run it for several rows at once.
void HighlightOnlyRow(const ImageView& destination, const ImageView& source, const MorixConstants& highlight,
                      float mix, int32_t j);

}  // namespace morix
