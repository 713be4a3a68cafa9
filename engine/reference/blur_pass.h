#pragma once

#include <cstdint>
#include <vector>

#include "engine/api/image_types.h"
#include "engine/kernel/blur_weights.h"
#include "engine/runtime/work_image.h"

namespace morix {

enum class Axis { X, Y };

// Blurs `image` in place along one axis with 2n + 1 Gaussian taps of `sigma` (not normalised per tap: each
// pixel is divided by the weights' sum); samples past the edge repeat the edge pixel. A half-width of 0
// leaves the image alone and allocates nothing. Otherwise `scratch` is resized to the image's pixel count
// (a no-op when it already has it), receives the blurred pixels and is swapped with the image's pixels, so it
// ends up holding the previous pixels. Rows run on ParallelRows. Throws std::bad_alloc or the row runner's
// thread-start error; the image is then unchanged. Safe for concurrent calls on different images.
void BlurAxis(WorkImage& image, uint32_t halfWidth, float sigma, Axis axis, PixelVector& scratch);

// The fixed inputs of one blur pass.
struct BlurInputs {
  const WorkImage& image;
  const BlurWeights& weights;
  Axis axis;
};

// One row of a blur pass: writes row `y` of `out` (the image's size) from the image.
void BlurRow(const BlurInputs& in, RgbaF* out, int32_t y);

}  // namespace morix
