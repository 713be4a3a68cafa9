#include "engine/transfer/highlight_only.h"

#include "engine/kernel/highlight.h"

namespace morix {

// HighlightWeight's branches keep this loop scalar; the highlight-only rows are off the main path, so it
// gets no per-instruction-set copies.
void HighlightSpan(const RgbaF* __restrict in, int32_t count, const MorixConstants& highlight, float mix,
                   RgbaF* __restrict out) {
  for (int32_t x = 0; x < count; ++x) {
    const RgbaF p = in[x];
    const float w = HighlightWeight(p, highlight);
    out[x] = {(p.r * w - p.r) * mix + p.r, (p.g * w - p.g) * mix + p.g, (p.b * w - p.b) * mix + p.b,
              (p.a * w - p.a) * mix + p.a};
  }
}

}  // namespace morix
