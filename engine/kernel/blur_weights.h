#pragma once

// The Gaussian blur's weights and its clamped-edge sum, written once for the reference blur and the fast
// path's blurs, so that both add the same weights in the same order.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/api/image_types.h"

namespace morix {

// The weights of a blur pass of half-width n: w[k] for a distance of k pixels (formulas::BlurWeightCpu, not
// normalised) and the reciprocal of their sum over all 2n + 1 taps, summed in tap order from -n: every
// pixel's taps sum to that total, edge pixels included, since a clamped read still takes its tap's weight.
struct BlurWeights {
  std::vector<float> w;
  float inverseTotal = 1.0f;

  int32_t HalfWidth() const { return static_cast<int32_t>(w.size()) - 1; }
  // The weight of tap j, for j from -n to n.
  float At(int64_t j) const { return w[static_cast<size_t>(j < 0 ? -j : j)]; }
  // The weights of taps -n to n in that order.
  std::vector<float> Taps() const;
};

// The weights for `halfWidth` and `sigma` (above 0 wherever the half-width is). Allocates once.
BlurWeights WeightsFor(uint32_t halfWidth, float sigma);

inline void AddWeighted(float& sum, float w, float p) {
  sum = sum + w * p;
}
inline void AddWeighted(RgbaF& sum, float w, const RgbaF& p) {
  sum.r = sum.r + w * p.r;
  sum.g = sum.g + w * p.g;
  sum.b = sum.b + w * p.b;
  sum.a = sum.a + w * p.a;
}
inline float Scaled(float p, float s) {
  return p * s;
}
inline RgbaF Scaled(const RgbaF& p, float s) {
  return {p.r * s, p.g * s, p.b * s, p.a * s};
}

// One output of a blur along a row of `length` values (floats or pixels) `step` elements apart: the sum of
// w[|j|] * row[clamp(x + j, 0, length - 1) * step] over j from -n up, from zero, times the inverse total.
// Reads past either end read the end value. Pure.
template <class T>
T BlurClampedAt(const T* row, int64_t length, int64_t step, int64_t x, const BlurWeights& b) {
  const int64_t n = b.HalfWidth();
  T sum{};
  for (int64_t j = -n; j <= n; ++j)
    AddWeighted(sum, b.At(j), row[std::clamp<int64_t>(x + j, 0, length - 1) * step]);
  return Scaled(sum, b.inverseTotal);
}

}  // namespace morix
