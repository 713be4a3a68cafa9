#pragma once

// The fast forms' tolerance against their scalar references: 1e-5 of the largest unpremultiplied value in
// the frame plus 1e-5 relative. The sums are added in another order on each form, and each output is a ratio
// of sums of positive terms.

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

inline double LargestUnpremultiplied(std::span<const RgbaF> pixels) {
  double largest = 1.0;
  for (const RgbaF& p : pixels) {
    if (p.a > 1e-6f) largest = std::max({largest, double{p.r / p.a}, double{p.g / p.a}, double{p.b / p.a}});
  }
  return largest;
}

inline void ExpectNearImages(std::span<const RgbaF> got, std::span<const RgbaF> want, int32_t width,
                             double scale, const char* what) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const float g[4] = {got[i].r, got[i].g, got[i].b, got[i].a};
    const float w[4] = {want[i].r, want[i].g, want[i].b, want[i].a};
    for (int c = 0; c < 4; ++c) {
      ASSERT_LE(std::abs(double{g[c]} - w[c]), FastTolerance(w[c], scale))
          << what << ": pixel " << i % width << "," << i / width << " channel " << c << " got " << g[c]
          << " want " << w[c];
    }
  }
}

}  // namespace morix::test
