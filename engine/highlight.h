#pragma once

#include "image_types.h"
#include "morix_constants.h"

namespace morix {

// The boost factor of one channel: floor(v^9 * gain + 5) with v = channel / alpha clamped to [0, 16], and
// v = 0 when alpha is at or below 1e-6. At least 5; grows in whole steps. Pure, thread-safe.
float HighlightBoost(float channel, float alpha, float gain);

// The highlight mask of one premultiplied pixel, in [0, 1]: 1 when `k.threshold` is not above 0; otherwise
// a smoothstep of the pixel's Rec. 709 luma (unpremultiplied) from the threshold to the threshold plus the
// ramp width, or a hard step when the ramp is narrower than 1e-6. Reads only `threshold` and `softness`.
// Pure, thread-safe.
float HighlightWeight(const RgbaF& pixel, const MorixConstants& k);

}  // namespace morix
