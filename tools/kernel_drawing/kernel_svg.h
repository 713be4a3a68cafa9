#pragma once

#include <string>

#include "engine/kernel/iris.h"
#include "engine/kernel/morix_constants.h"

namespace morix {

// An SVG picture of the tap pattern of `k`: the disc and its nine rings as guides, every tap as a dot whose
// area follows its weight, and, when the chroma spread is above 0, where the red and the blue samples of
// each tap land. The pattern is drawn with the kernel's own proportions (aspect and pixel aspect), scaled to
// the picture; a radius of 0 draws the unit disc. A bladed `iris` (the one the taps were drawn in to) is
// outlined and shaded under the taps. `caption` is printed below it, a line for each of its lines. Pure.
std::string KernelSvg(const MorixConstants& k, const IrisShape& iris, const std::string& caption);

}  // namespace morix
