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

// Output rows of a blur across rows, at most this many at once.
inline constexpr int kBlurBlockRows = 4;

// Rows r = 0 .. outRows - 1 (outRows at most kBlurBlockRows) of a blur across rows, whose input rows are
// first + q * inStride: for i in [0, count), out[r * outStride + i] = (0 + w[0] * in(r)[i] + w[1] *
// in(r + 1)[i] + ... + w[taps - 1] * in(r + taps - 1)[i]) * scale, the taps added one at a time in that
// order, as AddWeightedRows adds them. A stretch of each input row comes from memory once for all the output
// rows it feeds and from the first-level cache for the others. The output must not overlap the input. Pure;
// thread-safe.
void BlurRowBlock(const float* first, int64_t inStride, const float* w, int taps, int outRows, float scale,
                  int64_t count, float* out, int64_t outStride);

}  // namespace morix
