#pragma once

// The inner step of the fast blurs: up to four taps of a separable blur added along a stretch of floats in
// one pass. A blur of 2n + 1 taps runs it on groups of four taps in tap order, so each output float is read
// and written once per four taps instead of once per tap, and still adds its taps one at a time from the
// first, starting at zero, exactly as the scalar blur does.

#include <cstdint>

namespace morix {

inline constexpr int kWeightedRowsTaps = 4;

// For i in [0, count): s = 0 when `first`, out[i] otherwise; then s = s + w[t] * rows[t][i] for t = 0 to
// taps - 1; out[i] = s * scale when `last`, s otherwise. taps is 1 to kWeightedRowsTaps. `out` must not
// overlap any of the rows. Pure; thread-safe.
void AddWeightedRows(const float* const* rows, const float* w, int taps, bool first, bool last, float scale,
                     int64_t count, float* out);

}  // namespace morix
