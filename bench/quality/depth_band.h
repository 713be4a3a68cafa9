// Where a depth-of-field render is hard: the band around depth discontinuities, measured from the scene's
// own blur radius per pixel (the thin lens's circle of confusion), and the pixels in focus.
#pragma once

#include <vector>

#include "bench/quality/image_error.h"
#include "bench/quality/image_planes.h"

namespace morix::quality {

// The blur radius of every pixel of a planar depth plane `z` under a lens of far radius `radius` focused at
// `focus`: radius x min(1, |1 - focus / z|) (an infinite or huge z takes the full radius; z <= 0 or NaN too).
Plane BlurRadius(const Plane& z, float focus, float radius);

// Pixels that have a 4-neighbour whose radius differs from theirs by `step` or more (both of the pair).
PixelMask DepthEdges(const Plane& radius, float step);

// Pixels within Euclidean distance `reach` (inclusive) of a pixel that `seeds` selects (exact, by the squared
// distance transform).
PixelMask Dilate(const PixelMask& seeds, int width, int height, float reach);

// The band of the truth tables: pixels within `radius` px of a depth edge, an edge being neighbours whose
// blur radii differ by 0.2 x `radius` or more.
PixelMask EdgeBand(const Plane& blurRadius, float radius);

// Pixels whose blur radius is below `limit` px (1 px: in focus).
PixelMask InFocus(const Plane& blurRadius, float limit = 1.0f);

// Pixels that both select.
PixelMask Both(const PixelMask& a, const PixelMask& b);

}  // namespace morix::quality
