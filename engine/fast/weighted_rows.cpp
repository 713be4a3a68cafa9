/*
 * Sums weighted rows of floats into output rows, one to four taps a pass. Both entry points go
 * through AddAnyTaps, which turns the run-time tap count and the first and last flags into
 * template arguments, so the pixel loop tests none of them. Passes over one output row are linked
 * only by `out`, which holds the unscaled partial sum until the last pass applies `scale`; they
 * must therefore run in tap order.
 */
#include "engine/fast/weighted_rows.h"

#include <algorithm>

#include "engine/fast/per_set.h"

namespace morix {
namespace {

template <int kTaps, bool kFirst, bool kLast>
[[gnu::always_inline]] inline void AddTaps(const float* const* rows, const float* w, float scale,
                                           int64_t count, float* __restrict out) {
  const float* r[kTaps];
  float weight[kTaps];
  for (int t = 0; t < kTaps; ++t) {
    r[t] = rows[t];
    weight[t] = w[t];
  }
  for (int64_t i = 0; i < count; ++i) {
    // A first pass never reads `out`, so the buffer may start uninitialised.
    float s = kFirst ? 0.0f : out[i];
    // One tap at a time: regrouping the additions would round differently and change the result's
    // bits.
    for (int t = 0; t < kTaps; ++t) s = s + weight[t] * r[t][i];
    out[i] = kLast ? s * scale : s;
  }
}

template <int kTaps>
[[gnu::always_inline]] inline void AddTapsOf(const float* const* rows, const float* w, bool first, bool last,
                                             float scale, int64_t count, float* out) {
  if (first && last) {
    AddTaps<kTaps, true, true>(rows, w, scale, count, out);
  } else if (first) {
    AddTaps<kTaps, true, false>(rows, w, scale, count, out);
  } else if (last) {
    AddTaps<kTaps, false, true>(rows, w, scale, count, out);
  } else {
    AddTaps<kTaps, false, false>(rows, w, scale, count, out);
  }
}

// AddWeightedRows's body, inlined into each per-instruction-set copy of its callers.
[[gnu::always_inline]] inline void AddAnyTaps(const float* const* rows, const float* w, int taps, bool first,
                                              bool last, float scale, int64_t count, float* out) {
  switch (taps) {
    case 1:
      AddTapsOf<1>(rows, w, first, last, scale, count, out);
      break;
    case 2:
      AddTapsOf<2>(rows, w, first, last, scale, count, out);
      break;
    case 3:
      AddTapsOf<3>(rows, w, first, last, scale, count, out);
      break;
    // Any other count lands here and reads four rows and weights, so `taps` must be 1 to 4.
    default:
      AddTapsOf<4>(rows, w, first, last, scale, count, out);
      break;
  }
}

}  // namespace

MORIX_VECTOR_FUNCTION(void, AddWeightedRows,
                      (const float* const* rows, const float* w, int taps, bool first, bool last, float scale,
                       int64_t count, float* out),
                      (rows, w, taps, first, last, scale, count, out)) {
  AddAnyTaps(rows, w, taps, first, last, scale, count, out);
}

MORIX_VECTOR_FUNCTION(void, BlurRowBlock,
                      (const float* first, int64_t inStride, const float* w, int taps, int outRows,
                       float scale, int64_t count, float* out, int64_t outStride),
                      (first, inStride, w, taps, outRows, scale, count, out, outStride)) {
  // A stretch at a time: the first output row brings the stretch of every input row into the first-level
  // cache, and the others find it there. Each output row adds four taps a pass, as AddWeightedRows does.
  constexpr int64_t kStretch = 512;
  for (int64_t x0 = 0; x0 < count; x0 += kStretch) {
    // A count of 1200 gives stretches of 512, 512 and 176.
    const int64_t m = std::min(kStretch, count - x0);
    for (int r = 0; r < outRows; ++r) {
      float* o = out + r * outStride + x0;
      for (int j = 0; j < taps; j += kWeightedRowsTaps) {
        // Nine taps run as passes of 4, 4 and 1: j == 0 alone starts from zero, and j == 8 alone
        // scales. With no taps, `out` is left untouched.
        const int n = std::min(kWeightedRowsTaps, taps - j);
        const float* rows[kWeightedRowsTaps];
        // Output row 1 with j = 4 and t = 2 reads input row 7; in all, outRows + taps - 1 input
        // rows must be readable.
        for (int t = 0; t < n; ++t) rows[t] = first + (r + j + t) * inStride + x0;
        AddAnyTaps(rows, w + j, n, j == 0, j + n >= taps, scale, m, o);
      }
    }
  }
}

}  // namespace morix
