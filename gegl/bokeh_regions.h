#pragma once

// The operation's region functions, in layer coordinates: what it outputs, what it reads for a result, what
// a change of its input touches. All of them come from the engine's own extent rule (ExpandForKernel), as the
// host's render path does, so the operation's extent is the command line's data window.

#include "engine/api/image_types.h"
#include "engine/api/render_settings.h"

namespace morix {

// The frame the engine sees for an input of extent `layer`: full resolution, square pixels, the layer as the
// source rectangle. Pure.
SourceFrame FrameOfLayer(const IntRect& layer);

// The output's extent: `layer`, grown by the kernel's margin when light spills past the edges (repeat edge
// pixels off). Empty for an empty layer. Pure.
IntRect OutputBounds(const IntRect& layer, const BokehSettings& settings);

// The input that a result over `roi` reads: `roi` grown by the kernel's reach (none for a frame the effect
// leaves per pixel: mix 0 or radius 0), cut to `layer`. Pure.
IntRect InputForOutput(const IntRect& roi, const IntRect& layer, const BokehSettings& settings);

// The output that a change of the input over `changed` alters: `changed` grown by the kernel's reach, cut to
// OutputBounds. Pure.
IntRect OutputOfChange(const IntRect& changed, const IntRect& layer, const BokehSettings& settings);

// The overlap of two rectangles; {0, 0, 0, 0} when they do not overlap. Pure.
IntRect Intersect(const IntRect& a, const IntRect& b);

}  // namespace morix
