// The quality tables' measures: the band around depth edges (an exact Euclidean dilation), PSNR and the
// mean absolute error over a mask, and the stem's core.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "bench/quality/depth_band.h"
#include "bench/quality/image_error.h"
#include "bench/quality/stem_core.h"

namespace morix::quality {
namespace {

PixelMask BruteDilate(const PixelMask& seeds, int w, int h, float reach) {
  PixelMask out(seeds.size(), 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int sy = 0; sy < h && out[static_cast<size_t>(y * w + x)] == 0; ++sy) {
        for (int sx = 0; sx < w; ++sx) {
          const double d2 = double(x - sx) * (x - sx) + double(y - sy) * (y - sy);
          if (seeds[static_cast<size_t>(sy * w + sx)] != 0 && d2 <= double(reach) * reach) {
            out[static_cast<size_t>(y * w + x)] = 1;
            break;
          }
        }
      }
    }
  }
  return out;
}

TEST(QualityMeasure, DilationIsTheExactEuclideanOne) {
  const int w = 37;
  const int h = 23;
  std::mt19937 random(7);
  for (const double density : {0.0, 0.01, 0.05, 0.3}) {
    PixelMask seeds(static_cast<size_t>(w * h), 0);
    std::bernoulli_distribution seed(density);
    for (uint8_t& s : seeds) s = seed(random) ? 1 : 0;
    for (const float reach : {0.0f, 1.0f, 2.5f, 5.0f, 9.3f, 40.0f}) {
      EXPECT_EQ(Dilate(seeds, w, h, reach), BruteDilate(seeds, w, h, reach))
          << "seed density " << density << ", reach " << reach;
    }
  }
}

// A frame whose left part lies at the focus and whose right part is far: one depth edge, between columns
// `edge` - 1 and `edge`.
Plane StepDepth(int w, int h, int edge, float focus, float far) {
  Plane z{w, h, std::vector<float>(static_cast<size_t>(w * h))};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) z.values[static_cast<size_t>(y * w + x)] = x < edge ? focus : far;
  }
  return z;
}

TEST(QualityMeasure, TheBandSpansTheRadiusAroundADepthEdgeAndNothingElse) {
  const int w = 80;
  const int h = 9;
  const float radius = 10.0f;
  // The far side at 1e10 takes the full radius; at 1.1 x the focus only 0.09 R, below the 0.2 R step.
  const PixelMask band = EdgeBand(BlurRadius(StepDepth(w, h, 40, 3.0f, 1e10f), 3.0f, radius), radius);
  for (int x = 0; x < w; ++x) {
    const bool inside = x >= 39 - 10 && x <= 40 + 10;
    EXPECT_EQ(band[static_cast<size_t>(4 * w + x)] != 0, inside) << "x " << x;
  }
  const PixelMask none = EdgeBand(BlurRadius(StepDepth(w, h, 40, 3.0f, 3.3f), 3.0f, radius), radius);
  EXPECT_EQ(Count(none), 0);
  const PixelMask focus = InFocus(BlurRadius(StepDepth(w, h, 40, 3.0f, 1e10f), 3.0f, radius));
  EXPECT_EQ(Count(focus), 40 * h);
}

RgbImage Flat(int w, int h, float value) {
  return {w, h, std::vector<float>(static_cast<size_t>(w * h * 3), value)};
}

TEST(QualityMeasure, PsnrAndErrorOverAMask) {
  const RgbImage reference = Flat(4, 2, 0.5f);
  RgbImage test = reference;
  for (size_t c = 0; c < 3; ++c) test.rgb[c] = 0.6f;  // pixel 0 is 0.1 off in every channel
  PixelMask first(8, 0);
  first[0] = 1;
  PixelMask others = Without(PixelMask(8, 1), first);
  EXPECT_NEAR(Psnr(test, reference, Tone::Linear, first), 20.0, 1e-5);
  EXPECT_NEAR(Psnr(test, reference, Tone::Linear), 20.0 + 10.0 * std::log10(8.0), 1e-5);
  EXPECT_TRUE(std::isinf(Psnr(test, reference, Tone::Linear, others)));
  EXPECT_TRUE(std::isnan(Psnr(test, reference, Tone::Linear, PixelMask(8, 0))));
  const double mapped = 0.6 / 1.6 - 0.5 / 1.5;
  EXPECT_NEAR(Psnr(test, reference, Tone::Mapped, first), -20.0 * std::log10(mapped), 1e-4);
  EXPECT_NEAR(MeanAbsoluteError(test, reference, Tone::Linear), 0.1 / 8.0, 1e-7);
  EXPECT_FLOAT_EQ(ToneOf(-2.0f, Tone::Mapped), 0.0f);
  EXPECT_FLOAT_EQ(ToneOf(3.0f, Tone::Mapped), 0.75f);
  EXPECT_THROW(Psnr(Flat(4, 2, 0.0f), Flat(2, 4, 0.0f), Tone::Linear), std::invalid_argument);
}

TEST(QualityMeasure, TheStemCoreIsTheMiddleOfEachThinNearGreenRun) {
  const int w = 60;
  const int h = 3;
  RgbImage picture = Flat(w, h, 0.3f);
  Plane depth{w, h, std::vector<float>(static_cast<size_t>(w * h), 4.0f)};
  // Row 0: a green run of 12 px near (the stem); row 1: a green run of 30 px near (a leaf); row 2: a brown
  // run of 12 px near (the bar).
  const auto paint = [&](int y, int from, int length, float r, float g) {
    for (int x = from; x < from + length; ++x) {
      const size_t i = static_cast<size_t>(y * w + x);
      picture.rgb[i * 3] = r;
      picture.rgb[i * 3 + 1] = g;
      depth.values[i] = 2.2f;
    }
  };
  paint(0, 10, 12, 0.17f, 0.46f);
  paint(1, 10, 30, 0.17f, 0.46f);
  paint(2, 10, 12, 0.43f, 0.24f);
  const PixelMask core = StemCore(picture, depth, 4.0f, {0, 2});
  ASSERT_EQ(Count(core), 5);
  for (int x = 14; x <= 18; ++x) EXPECT_EQ(core[static_cast<size_t>(x)], 1) << "x " << x;
  EXPECT_TRUE(StemCore(picture, depth, 4.0f, {1, 2}).empty());
}

}  // namespace
}  // namespace morix::quality
