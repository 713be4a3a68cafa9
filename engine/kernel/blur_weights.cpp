/*
 * Stores one side of the symmetric Gaussian and mirrors it through At, both to list the taps and
 * to total them.
 */
#include "engine/kernel/blur_weights.h"

#include "engine/kernel/bokeh_formulas.h"

namespace morix {

std::vector<float> BlurWeights::Taps() const {
  const int32_t n = HalfWidth();
  std::vector<float> taps(static_cast<size_t>(2 * n + 1));
  for (int32_t j = -n; j <= n; ++j) taps[static_cast<size_t>(j + n)] = At(j);
  return taps;
}

BlurWeights WeightsFor(uint32_t halfWidth, float sigma) {
  BlurWeights b;
  const float c = formulas::BlurExponentScale(sigma);
  b.w.resize(size_t{halfWidth} + 1);
  for (uint32_t i = 0; i <= halfWidth; ++i) b.w[i] = formulas::BlurWeightCpu(static_cast<float>(i), c);
  float total = 0.0f;
  // Signed, because negating the unsigned half-width would wrap.
  const int64_t n = halfWidth;
  // For a half-width of 2 this adds w[2], w[1], w[0], w[1], w[2], rounding in BlurClampedAt's
  // order.
  for (int64_t j = -n; j <= n; ++j) total = total + b.At(j);
  b.inverseTotal = 1.0f / total;
  return b;
}

}  // namespace morix
