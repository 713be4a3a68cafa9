#pragma once

// The blurs of a render with a per-pixel blur, whose width varies from pixel to pixel: each output pixel is
// the Gaussian blur of its own width (from its own share of the full radius) of its neighbours along one
// axis, with the uniform blur's weights, order and edge rule, so that one share everywhere gives the uniform
// blur's very bits. Shared by the reference and the fast form.

#include <cstdint>
#include <vector>

#include "engine/kernel/morix_constants.h"
#include "engine/reference/blur_pass.h"
#include "engine/runtime/work_image.h"

namespace morix {

enum class BlurKind {
  Pre,     // the planes' light pre-blur
  Smooth,  // the final smoothing blur
};

// Blurs `image` in place along `axis`, pixel (x, y) with the width of share `scale[x + y * width]` of kind
// `kind` (PixelKernelAt). Nothing happens when the full share's width is 0 (then every width is). Rows run
// on ParallelRows; `scratch` is resized to the image and swapped with its pixels as BlurAxis does. Throws
// std::bad_alloc or the row runner's thread-start error.
void VaryingBlurAxis(WorkImage& image, const std::vector<float>& scale, const MorixConstants& k,
                     BlurKind kind, Axis axis, PixelVector& scratch);

}  // namespace morix
