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
#include <cstdio>
#include <span>
#include <string>

#include "engine/api/image_types.h"
#include "engine/runtime/work_image.h"
#include "tests/engine/test_images.h"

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

// The same of a host image's channels as stored (a float frame's, unclamped).
inline double LargestUnpremultiplied(const HostImage& image) {
  double largest = 1.0;
  for (int32_t y = 0; y < image.view.height; ++y) {
    for (int32_t x = 0; x < image.view.width; ++x) {
      const float a = image.Channel(x, y, 0);
      if (!(a > 1e-6f)) continue;
      for (int c = 1; c < 4; ++c) largest = std::max(largest, double{image.Channel(x, y, c) / a});
    }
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

// Where two frames differ most against a bound of `relative` of the larger of the wanted value and `floor`,
// plus `absolute`: the largest difference over its bound (1 is the bound) and where it lies. The GPU's
// suites hold their renders and stages to the CPU's with it, in bounds that scale with each value.
struct Worst {
  float ratio = 0.0f;
  int32_t x = 0, y = 0, channel = 0;  // a host image's channel as stored (0 alpha), a working pixel's (0 red)
  float got = 0.0f, want = 0.0f;
};

template <typename ChannelAt>
Worst WorstOfChannels(int32_t width, int32_t height, ChannelAt at, float relative, float floor,
                      float absolute) {
  Worst w;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      for (int ch = 0; ch < 4; ++ch) {
        const auto [a, b] = at(x, y, ch);
        const float ratio = std::fabs(a - b) / (relative * std::max(std::fabs(b), floor) + absolute);
        if (!(ratio <= w.ratio)) w = {ratio, x, y, ch, a, b};
      }
    }
  }
  return w;
}

inline Worst WorstOf(const HostImage& got, const HostImage& want, float relative, float floor,
                     float absolute = 0.0f) {
  return WorstOfChannels(
      want.view.width, want.view.height,
      [&](int32_t x, int32_t y, int ch) {
        return std::pair{got.Channel(x, y, ch), want.Channel(x, y, ch)};
      },
      relative, floor, absolute);
}

inline Worst WorstOf(const WorkImage& got, const WorkImage& want, float relative, float floor,
                     float absolute = 0.0f) {
  const auto channel = [](const RgbaF& p, int ch) {
    return ch == 0 ? p.r : ch == 1 ? p.g : ch == 2 ? p.b : p.a;
  };
  return WorstOfChannels(
      want.width, want.height,
      [&](int32_t x, int32_t y, int ch) {
        return std::pair{channel(got.At(x, y), ch), channel(want.At(x, y), ch)};
      },
      relative, floor, absolute);
}

inline std::string Describe(const Worst& w) {
  char text[160];
  std::snprintf(text, sizeof text, "worst %.3g of the bound at (%d, %d) channel %d: %.9g against %.9g",
                w.ratio, w.x, w.y, w.channel, w.got, w.want);
  return text;
}

}  // namespace morix::test
