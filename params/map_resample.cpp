/*
 * Stretches a row-major map to another size by bilinear weighting. TapOf works out the source
 * neighbours along one axis; ResampleBilinear computes the column taps once, reuses them for every
 * row, and blends four source values per target pixel.
 */
#include "params/map_resample.h"

#include <algorithm>
#include <cmath>

namespace morix {
namespace {

// Where target position `i` of `to` falls among `from` source positions: the two neighbours and the second
// one's weight.
struct Tap {
  int32_t lo = 0;
  int32_t hi = 0;
  float weight = 0.0f;
};

Tap TapOf(int32_t i, int32_t from, int32_t to) {
  const double at = (i + 0.5) * static_cast<double>(from) / static_cast<double>(to) - 0.5;
  // Needs `from` of at least 1, or the bounds would cross. Going from 2 to 4, position 0 falls at
  // -0.25 and is held at 0, while position 1 falls at 0.25: neighbours 0 and 1, weight 0.25.
  const double clamped = std::clamp(at, 0.0, static_cast<double>(from - 1));
  const auto lo = static_cast<int32_t>(std::floor(clamped));
  Tap tap;
  tap.lo = lo;
  // At the last source position both neighbours are the same pixel, which keeps the read inside
  // the row.
  tap.hi = std::min(lo + 1, from - 1);
  tap.weight = static_cast<float>(clamped - lo);
  return tap;
}

}  // namespace

std::vector<float> ResampleBilinear(std::span<const float> values, int32_t width, int32_t height,
                                    int32_t toWidth, int32_t toHeight) {
  if (width == toWidth && height == toHeight) return {values.begin(), values.end()};
  std::vector<Tap> columns(static_cast<size_t>(toWidth));
  for (int32_t x = 0; x < toWidth; ++x) columns[static_cast<size_t>(x)] = TapOf(x, width, toWidth);
  std::vector<float> out(static_cast<size_t>(toWidth) * static_cast<size_t>(toHeight));
  const auto at = [&](int32_t x, int32_t y) {
    return values[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  };
  for (int32_t y = 0; y < toHeight; ++y) {
    const Tap row = TapOf(y, height, toHeight);
    for (int32_t x = 0; x < toWidth; ++x) {
      const Tap& col = columns[static_cast<size_t>(x)];
      const float weights[4] = {(1.0f - col.weight) * (1.0f - row.weight), col.weight * (1.0f - row.weight),
                                (1.0f - col.weight) * row.weight, col.weight * row.weight};
      const float taps[4] = {at(col.lo, row.lo), at(col.hi, row.lo), at(col.lo, row.hi), at(col.hi, row.hi)};
      float sum = 0.0f;
      for (int i = 0; i < 4; ++i) {
        // Zero times infinity is NaN, so adding an unweighted infinite tap would spoil the whole
        // sum.
        if (weights[i] > 0.0f) sum += weights[i] * taps[i];
      }
      out[static_cast<size_t>(y) * static_cast<size_t>(toWidth) + static_cast<size_t>(x)] = sum;
    }
  }
  return out;
}

}  // namespace morix
