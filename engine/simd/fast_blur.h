#pragma once

// The post-blur of the fast path, through a float buffer the caller already owns (the gather's planes, no
// longer needed), so it allocates no scratch image. Per pixel and channel the sums are those of BlurRow,
// taken in the same order, so the result is bit for bit that of BlurAxis.

#include <cstdint>
#include <vector>

#include "work_image.h"

namespace morix {

// The Gaussian weights of a blur pass exactly as BlurAxis computes them: w[k] for a distance of k pixels and
// the reciprocal of their sum over all 2n + 1 taps.
struct BlurWeights {
  std::vector<float> w;
  float inverseTotal = 1.0f;
};
BlurWeights WeightsFor(uint32_t halfWidth, float sigma);

// Blurs `image` along x with `halfWidth` and `sigma` into `temp` (four floats per pixel, row-major, room for
// the whole image); a half-width of 0 copies. Rows on ParallelRows. Throws the row runner's thread-start
// error.
void BlurRowsIntoFloats(const WorkImage& image, uint32_t halfWidth, float sigma, float* temp);

// Blurs `temp` (as written by BlurRowsIntoFloats) along y into `image`; a half-width of 0 copies. Rows on
// ParallelRows. Throws the row runner's thread-start error.
void BlurFloatsIntoRows(const float* temp, uint32_t halfWidth, float sigma, WorkImage& image);

}  // namespace morix
