#pragma once

// The fast forms' tolerance against their scalar references, for every suite that compares them: 1e-5 of a
// scale (the largest unpremultiplied value in the frame, which each output averages over) plus 1e-5
// relative. The differences are rounding, not formulas: the fast forms add their sums in another order, take
// a tap's bilinear weights from its offset alone instead of from each pixel's float position (about 1e-5
// pixel at these widths), sum four weighted corners instead of two nested interpolations and fuse multiply
// and add. Each output is a ratio of sums of positive terms, so these move it by a few float steps of the
// largest value the ratio averages over; a wrong tap, edge, weight or channel moves outputs by far more.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

#include "engine/image_types.h"

namespace morix::test {

inline double FastTolerance(double want, double scale) {
  return 1e-5 * scale + 1e-5 * std::abs(want);
}

// The largest unpremultiplied colour value of `pixels`, at least 1: the scale of FastTolerance.
inline double LargestUnpremultiplied(std::span<const RgbaF> pixels) {
  double largest = 1.0;
  for (const RgbaF& p : pixels) {
    if (p.a > 1e-6f) largest = std::max({largest, double{p.r / p.a}, double{p.g / p.a}, double{p.b / p.a}});
  }
  return largest;
}

// Every channel of `got` within FastTolerance of `want`'s, in rows of `width` pixels; the first that is not
// stops the test, named with `what`. Where `worst` is given, it keeps the largest deviation seen as a share
// of the scale plus the value, for the suites that print how close the fast form comes.
inline void ExpectNearImages(std::span<const RgbaF> got, std::span<const RgbaF> want, int32_t width,
                             double scale, const char* what, double* worst = nullptr) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const float g[4] = {got[i].r, got[i].g, got[i].b, got[i].a};
    const float w[4] = {want[i].r, want[i].g, want[i].b, want[i].a};
    for (int c = 0; c < 4; ++c) {
      const double error = std::abs(double{g[c]} - w[c]);
      if (worst != nullptr) *worst = std::max(*worst, error / (scale + std::abs(w[c])));
      ASSERT_LE(error, FastTolerance(w[c], scale)) << what << ": pixel " << i % width << "," << i / width
                                                   << " channel " << c << " got " << g[c] << " want " << w[c];
    }
  }
}

}  // namespace morix::test
