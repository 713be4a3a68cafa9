#pragma once

// The post-blur of the fast path, through a float buffer the caller already owns (the gather's planes, no
// longer needed), so it allocates no scratch image. Per pixel and channel the sums are those of BlurRow,
// taken in the same order, so the result is bit for bit that of BlurAxis.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/fast/weighted_rows.h"
#include "engine/kernel/blur_weights.h"
#include "engine/runtime/parallel_rows.h"
#include "engine/runtime/work_image.h"

namespace morix {

// One blurred stretch of `count` floats: out[i] = (sum of w[|j|] * rowOf(j)[i] over j = -n to n, in that
// order, from zero) * inverseTotal, taken four taps at a pass (AddWeightedRows). rowOf(j) gives tap j's
// floats for out[0]; none of them may overlap `out`.
template <class RowOf>
void BlurStretch(const BlurWeights& b, RowOf rowOf, int64_t count, float* out) {
  const int32_t n = b.HalfWidth();
  for (int32_t j = -n; j <= n; j += kWeightedRowsTaps) {
    const int taps = n - j + 1 < kWeightedRowsTaps ? n - j + 1 : kWeightedRowsTaps;
    const float* rows[kWeightedRowsTaps];
    float w[kWeightedRowsTaps];
    for (int t = 0; t < taps; ++t) {
      rows[t] = rowOf(j + t);
      w[t] = b.At(j + t);
    }
    AddWeightedRows(rows, w, taps, j == -n, j + taps > n, b.inverseTotal, count, out);
  }
}

// A blur across rows: row y of `dst` (rows dstStride floats apart, `count` floats each) from rows of `src`
// (srcStride apart, `height` of them, clamped at the first and last), with the weights of `b`; then
// after(y). Rows in blocks of up to kBlurBlockRows on ParallelRows (fewer where that keeps 128 blocks for the
// workers), those whose taps all lie inside the image through BlurRowBlock. Bit for bit the sums of
// BlurStretch. Allocates the taps' weights once. Throws std::bad_alloc or the row runner's thread-start
// error.
template <class AfterRow>
void BlurAcrossRows(const float* src, int64_t srcStride, float* dst, int64_t dstStride, int32_t height,
                    int64_t count, const BlurWeights& b, AfterRow after) {
  const int32_t n = b.HalfWidth();
  const int taps = 2 * n + 1;
  const std::vector<float> w = b.Taps();
  const int32_t block = std::clamp(height / 128, 1, kBlurBlockRows);
  const int32_t blocks = (height + block - 1) / block;
  ParallelRows(blocks, [&](int32_t item) {
    const int32_t y0 = item * block;
    const int32_t y1 = std::min(y0 + block, height);
    if (y0 - n >= 0 && y1 - 1 + n <= height - 1) {
      BlurRowBlock(src + (y0 - n) * srcStride, srcStride, w.data(), taps, y1 - y0, b.inverseTotal, count,
                   dst + y0 * dstStride, dstStride);
    } else {
      for (int32_t y = y0; y < y1; ++y) {
        BlurStretch(
            b, [&](int32_t j) { return src + std::clamp(y + j, 0, height - 1) * srcStride; }, count,
            dst + y * dstStride);
      }
    }
    for (int32_t y = y0; y < y1; ++y) after(y);
  });
}

// Blurs `image` along x with `halfWidth` and `sigma` into `temp` (four floats per pixel, row-major, room for
// the whole image); a half-width of 0 copies. Rows on ParallelRows. Throws the row runner's thread-start
// error.
void BlurRowsIntoFloats(const WorkImage& image, uint32_t halfWidth, float sigma, float* temp);

// Blurs `temp` (as written by BlurRowsIntoFloats) along y into `image`; a half-width of 0 copies. Rows on
// ParallelRows. Throws the row runner's thread-start error.
void BlurFloatsIntoRows(const float* temp, uint32_t halfWidth, float sigma, WorkImage& image);

}  // namespace morix
