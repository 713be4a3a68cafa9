#pragma once

// Helpers on the kernel record shared by the depth-of-field forms: the colours' tap scales and the taps'
// total.

#include <cstdint>

#include "engine/kernel/bokeh_formulas.h"
#include "engine/kernel/morix_constants.h"

namespace morix {

// The three chroma scales of a tap's offset, red, green and blue: (1 + spread, 1, 1 - spread).
inline void ChromaScales(const MorixConstants& k, float out[3]) {
  out[0] = formulas::RedTapScale(k.spread);
  out[1] = 1.0f;
  out[2] = formulas::BlueTapScale(k.spread);
}

// The sum of the first `count` taps' weights in tap order: the weight a full kernel deposits.
inline float KernelTotal(const MorixConstants& k) {
  float total = 0.0f;
  for (uint32_t t = 0; t < k.count && t < static_cast<uint32_t>(kMaxTaps); ++t)
    total = total + k.taps[t].weight;
  return total;
}

}  // namespace morix
