#pragma once

#include <cstdint>

#include "engine/kernel/morix_constants.h"
#include "engine/runtime/work_image.h"

namespace morix {

// The three working planes of a frame, each the input's size.
struct PlaneSet {
  WorkImage planeA;  // boosted premultiplied colour, alpha
  WorkImage planeB;  // per-channel gather weight: alpha times boost; alpha 0
  WorkImage planeC;  // planeB times the highlight mask; alpha 0
};

// Stage 0: splits `input` into its three planes in one pass over its rows (ParallelRows). The boost factors
// are HighlightBoost of each channel when `k.gain` > 0, else 5; the mask is HighlightWeight when
// `k.threshold` > 0, else 1. Throws std::bad_alloc or the row runner's thread-start error. Thread-safe.
PlaneSet Prefilter(const WorkImage& input, const MorixConstants& k);

// One row of the prefilter: writes row `y` of the three planes from row `y` of `input`.
void PrefilterRow(const WorkImage& input, const MorixConstants& k, PlaneSet& planes, int32_t y);

}  // namespace morix
