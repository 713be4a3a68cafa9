#pragma once

// The post-blur of the fast path, through a float buffer the caller already owns (the gather's planes, no
// longer needed), so it allocates no scratch image. Per pixel and channel the sums are those of BlurRow,
// taken in the same order, so the result is bit for bit that of BlurAxis.

#include <cstdint>
#include <vector>

#include "simd/weighted_rows.h"
#include "work_image.h"

namespace morix {

// The Gaussian weights of a blur pass exactly as BlurAxis computes them: w[k] for a distance of k pixels and
// the reciprocal of their sum over all 2n + 1 taps.
struct BlurWeights {
  std::vector<float> w;
  float inverseTotal = 1.0f;
};
BlurWeights WeightsFor(uint32_t halfWidth, float sigma);

// One blurred stretch of `count` floats: out[i] = (sum of w[|j|] * rowOf(j)[i] over j = -n to n, in that
// order, from zero) * inverseTotal, taken four taps at a pass (AddWeightedRows). rowOf(j) gives tap j's
// floats for out[0]; none of them may overlap `out`.
template <class RowOf>
void BlurStretch(const BlurWeights& b, RowOf rowOf, int64_t count, float* out) {
  const auto n = static_cast<int32_t>(b.w.size()) - 1;
  for (int32_t j = -n; j <= n; j += kWeightedRowsTaps) {
    const int taps = n - j + 1 < kWeightedRowsTaps ? n - j + 1 : kWeightedRowsTaps;
    const float* rows[kWeightedRowsTaps];
    float w[kWeightedRowsTaps];
    for (int t = 0; t < taps; ++t) {
      rows[t] = rowOf(j + t);
      w[t] = b.w[static_cast<size_t>(j + t < 0 ? -(j + t) : j + t)];
    }
    AddWeightedRows(rows, w, taps, j == -n, j + taps > n, b.inverseTotal, count, out);
  }
}

// Blurs `image` along x with `halfWidth` and `sigma` into `temp` (four floats per pixel, row-major, room for
// the whole image); a half-width of 0 copies. Rows on ParallelRows. Throws the row runner's thread-start
// error.
void BlurRowsIntoFloats(const WorkImage& image, uint32_t halfWidth, float sigma, float* temp);

// Blurs `temp` (as written by BlurRowsIntoFloats) along y into `image`; a half-width of 0 copies. Rows on
// ParallelRows. Throws the row runner's thread-start error.
void BlurFloatsIntoRows(const float* temp, uint32_t halfWidth, float sigma, WorkImage& image);

}  // namespace morix
