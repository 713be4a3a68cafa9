// The core of a thin near object (the occluder scene's stem), whose translucency in the truth a layered
// composite should reproduce: where a blurred near object lies over the focused wall, the truth lets the wall
// show through, so the object's core loses colour; a model that keeps its silhouette keeps a denser core.
#pragma once

#include "bench/quality/image_error.h"
#include "bench/quality/image_planes.h"

namespace morix::quality {

// Rows of a picture in which to look for the stem, inclusive.
struct RowSpan {
  int first = 0;
  int last = -1;
};

// On each row of `rows`, the runs of pixels of `pinhole` nearer than 0.9 x `focus` (by `depth`) whose green
// exceeds their red by 0.1 or more (a green stem, not a brown bar), 8 to 20 px long (the stem, not a leaf);
// the core is the run's central 5 pixels. Empty where no row has such a run.
PixelMask StemCore(const RgbImage& pinhole, const Plane& depth, float focus, RowSpan rows);

}  // namespace morix::quality
