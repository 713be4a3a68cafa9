#pragma once

// What each source of the per-pixel blur's fast spread deposits, packed per pixel: the pre-blurred planes of
// the model (spread_reference.h, steps 2 and 3) without the parts the spread never reads (the weight
// and highlight planes' alpha, and the highlight plane when there is no threshold). The spread reads a
// source's values as one short run of floats, and the packed form holds 7 floats a pixel where the planes
// hold 12.

#include <cstdint>
#include <vector>

#include "engine/depth_of_field/field.h"
#include "engine/depth_of_field/ideal/pixel_kernel.h"
#include "engine/depth_of_field/kernel.h"
#include "engine/kernel/morix_constants.h"
#include "engine/runtime/work_image.h"

namespace morix {

struct DefocusSources {
  static constexpr int kColour = 0;     // colour r g b
  static constexpr int kAlpha = 3;      // alpha
  static constexpr int kWeight = 4;     // gather weight r g b
  static constexpr int kHighlight = 7;  // highlight-masked weight r g b, with a threshold only

  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 7;  // floats per pixel: 7, or 10 with a threshold
  bool masked = false;
  std::vector<float, PixelAllocator<float>> values;

  const float* At(int64_t pixel) const { return values.data() + pixel * stride; }
};

// The model's planes of `input` (the field's size), made as the reference makes them and packed. `input` is
// released once the planes are made, and each plane once it is packed, so that no more than the planes and
// one blur's scratch are held at once. Throws std::bad_alloc or the row runner's thread-start error.
DefocusSources MakeDefocusSources(WorkImage& input, const DefocusField& field, const MorixConstants& k);

}  // namespace morix
