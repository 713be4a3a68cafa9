// The building blocks of the CPU bokeh: bilinear sampling, the separable blur and the gather.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/reference/blur_pass.h"
#include "engine/reference/gather_pass.h"
#include "engine/reference/prefilter_pass.h"
#include "engine/reference/sample_bilinear.h"
#include "tests/engine/test_images.h"

namespace morix {
namespace {

using test::MakeFlat;
using test::MakeImpulse;

TEST(SampleBilinear, IntegerPositionsReturnPixelsAndFractionsInterpolate) {
  WorkImage image(3, 2);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) image.At(x, y) = {float(x), float(y), float(x + 10 * y), 1.0f};
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(SampleBilinear(image, float(x), float(y)), image.At(x, y));
  const RgbaF mid = SampleBilinear(image, 0.25f, 0.5f);
  EXPECT_EQ(mid.r, 0.25f);
  EXPECT_EQ(mid.g, 0.5f);
  EXPECT_EQ(mid.b, 5.25f);
}

TEST(SampleBilinear, PositionsOutsideRepeatTheEdge) {
  WorkImage image(3, 2);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) image.At(x, y) = {float(x), float(y), 0.0f, 1.0f};
  struct Case {
    float fx, fy;
    RgbaF want;
  };
  const Case cases[] = {
      {-5.0f, 0.0f, {0, 0, 0, 1}},   {7.5f, 1.0f, {2, 1, 0, 1}}, {1.5f, -3.0f, {1.5f, 0, 0, 1}},
      {1.0f, 9.0f, {1, 1, 0, 1}},    {2.0f, 1.0f, {2, 1, 0, 1}}, {NAN, NAN, {0, 0, 0, 1}},
      {1e30f, -1e30f, {2, 0, 0, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(SampleBilinear(image, c.fx, c.fy), c.want) << c.fx << "," << c.fy;
  const WorkImage one = MakeFlat(1, 1, {0.1f, 0.2f, 0.3f, 0.4f});
  EXPECT_EQ(SampleBilinear(one, 0.7f, -2.0f), one.At(0, 0));
}

TEST(BlurAxis, HalfWidthZeroChangesAndAllocatesNothing) {
  WorkImage image = MakeImpulse(5, 5, 2, 2, {1, 1, 1, 1});
  const PixelVector before = image.pixels;
  PixelVector scratch;
  BlurAxis(image, 0, 2.0f, Axis::X, scratch);
  BlurAxis(image, 0, 2.0f, Axis::Y, scratch);
  EXPECT_EQ(image.pixels, before);
  EXPECT_EQ(scratch.capacity(), 0u);
}

// Expected blur of a 1-D impulse at `at` along a line of `size` pixels, edge pixels repeated.
std::vector<double> ImpulseResponse(int size, int at, int n, double sigma) {
  std::vector<double> out(size, 0.0);
  double total = 0.0;
  for (int j = -n; j <= n; ++j) total += std::exp(-0.5 * j * j / (sigma * sigma));
  for (int x = 0; x < size; ++x) {
    for (int j = -n; j <= n; ++j) {
      const int sx = std::min(std::max(x + j, 0), size - 1);
      if (sx == at) out[x] += std::exp(-0.5 * j * j / (sigma * sigma)) / total;
    }
  }
  return out;
}

TEST(BlurAxis, BlursOneAxisWithClampedEdges) {
  struct Case {
    const char* name;
    Axis axis;
    int at;  // impulse position along the axis; 0 sits on the edge, whose pixel then counts several times
  };
  for (const Case& c : {Case{"x_inside", Axis::X, 4}, Case{"x_at_edge", Axis::X, 0},
                        Case{"y_inside", Axis::Y, 4}, Case{"y_at_edge", Axis::Y, 0}}) {
    SCOPED_TRACE(c.name);
    const bool alongX = c.axis == Axis::X;
    WorkImage image =
        alongX ? MakeImpulse(9, 3, c.at, 1, {1, 2, 3, 1}) : MakeImpulse(3, 9, 1, c.at, {1, 2, 3, 1});
    PixelVector scratch;
    BlurAxis(image, 3, 1.3f, c.axis, scratch);
    const std::vector<double> want = ImpulseResponse(9, c.at, 3, 1.3);
    for (int i = 0; i < 9; ++i) {
      for (int across = 0; across < 3; ++across) {
        const RgbaF p = alongX ? image.At(i, across) : image.At(across, i);
        const double w = across == 1 ? want[i] : 0.0;
        EXPECT_NEAR(p.r, w, 1e-6);
        EXPECT_NEAR(p.g, 2 * w, 2e-6);
        EXPECT_NEAR(p.a, w, 1e-6);
      }
    }
  }
}

TEST(BlurAxis, SwapsWithTheScratchBufferInsteadOfCopying) {
  WorkImage image = test::MakeNoise(6, 140, 7);  // 140 rows: the pass runs on several threads
  const PixelVector original = image.pixels;
  PixelVector scratch;
  BlurAxis(image, 2, 0.8f, Axis::Y, scratch);
  EXPECT_EQ(scratch, original);  // the scratch buffer now holds the previous pixels
  const RgbaF* firstBuffer = scratch.data();
  const RgbaF* secondBuffer = image.pixels.data();
  BlurAxis(image, 2, 0.8f, Axis::X, scratch);
  EXPECT_EQ(image.pixels.data(), firstBuffer);  // no new allocation: the two buffers trade places
  EXPECT_EQ(scratch.data(), secondBuffer);
}

TEST(BlurAxis, UniformImageStaysUniform) {
  WorkImage image = MakeFlat(7, 5, {0.2f, 0.4f, 0.6f, 0.8f});
  PixelVector scratch;
  for (uint32_t n : {1u, 3u, 12u}) {
    BlurAxis(image, n, n / 3.0f, Axis::X, scratch);
    BlurAxis(image, n, n / 3.0f, Axis::Y, scratch);
  }
  for (const RgbaF& p : image.pixels) {
    EXPECT_NEAR(p.r, 0.2f, 1e-6f);
    EXPECT_NEAR(p.a, 0.8f, 1e-6f);
  }
}

MorixConstants OneTapKernel(float tapX, float tapY, float radius, float spread) {
  MorixConstants k{};
  k.count = 1;
  k.taps[0] = {tapX, tapY, 1.0f, 0.0f};
  k.radiusX = radius;
  k.radiusY = radius;
  k.spread = spread;
  return k;
}

PlaneSet PlanesOf(const WorkImage& image, const MorixConstants& k) {
  return Prefilter(image, k);
}

TEST(Gather, RedReachesFartherThanGreenAndBlueLess) {
  // A white impulse at x = 10; one tap 4 pixels to the right; spread 0.5: red samples 6 pixels away, green 4,
  // blue 2. So the impulse shows in red at x = 4, in green at x = 6 and in blue at x = 8.
  const WorkImage image = MakeImpulse(16, 3, 10, 1, {1, 1, 1, 1});
  const MorixConstants k = OneTapKernel(1.0f, 0.0f, 4.0f, 0.5f);
  const PlaneSet planes = PlanesOf(image, k);
  EXPECT_EQ(Gather(planes, 4, 1, k), (RgbaF{1, 0, 0, 1}));
  EXPECT_EQ(Gather(planes, 6, 1, k), (RgbaF{0, 1, 0, 1}));
  EXPECT_EQ(Gather(planes, 8, 1, k), (RgbaF{0, 0, 1, 1}));
  EXPECT_EQ(Gather(planes, 5, 1, k), RgbaF{});
  const MorixConstants together = OneTapKernel(1.0f, 0.0f, 4.0f, 0.0f);
  EXPECT_EQ(Gather(PlanesOf(image, together), 6, 1, together), (RgbaF{1, 1, 1, 1}));
}

TEST(Gather, TapsPastTheBorderRepeatTheBorderPixel) {
  WorkImage image(4, 1);
  image.At(3, 0) = {0.5f, 0.5f, 0.5f, 1.0f};
  const MorixConstants k = OneTapKernel(1.0f, 0.0f, 50.0f, 0.0f);
  EXPECT_EQ(Gather(PlanesOf(image, k), 0, 0, k), (RgbaF{0.5f, 0.5f, 0.5f, 1.0f}));
}

TEST(Gather, WeighsBoostedLightAndRestoresPremultipliedColour) {
  // Two taps, one on a bright pixel (unpremultiplied red 2: boost 517 at gain 1), one on a dim one (red 0.5:
  // boost 5). The colour is the boost-weighted mean of the unpremultiplied reds, times the mean alpha.
  WorkImage image(3, 1);
  image.At(0, 0) = {1.0f, 0.0f, 0.0f, 0.5f};
  image.At(2, 0) = {0.5f, 0.0f, 0.0f, 1.0f};
  MorixConstants k = OneTapKernel(-1.0f, 0.0f, 1.0f, 0.0f);
  k.count = 2;
  k.taps[1] = {1.0f, 0.0f, 1.0f, 0.0f};
  k.gain = 1.0f;
  const RgbaF out = Gather(PlanesOf(image, k), 1, 0, k);
  const float meanRed = (517.0f * 1.0f + 5.0f * 0.5f) / (517.0f * 0.5f + 5.0f * 1.0f);
  EXPECT_FLOAT_EQ(out.r, meanRed * 0.75f);
  EXPECT_FLOAT_EQ(out.a, 0.75f);
  EXPECT_EQ(out.g, 0.0f);
}

TEST(Gather, TransparentNeighbourhoodGivesTransparentBlack) {
  const WorkImage image(5, 5);
  MorixConstants k = OneTapKernel(0.5f, 0.5f, 2.0f, 0.3f);
  k.threshold = 0.5f;
  const RgbaF out = Gather(PlanesOf(image, k), 2, 2, k);
  EXPECT_EQ(out, RgbaF{});
}

TEST(Gather, ThresholdKeepsOnlyLightFromHighlights) {
  // Half the taps land on a highlight (luma 0.8), half on a dim pixel (luma 0.2); the mask is the highlight
  // share of the weight.
  WorkImage image(3, 1);
  image.At(0, 0) = {0.8f, 0.8f, 0.8f, 1.0f};
  image.At(2, 0) = {0.2f, 0.2f, 0.2f, 1.0f};
  MorixConstants k = OneTapKernel(-1.0f, 0.0f, 1.0f, 0.0f);
  k.count = 2;
  k.taps[1] = {1.0f, 0.0f, 1.0f, 0.0f};
  k.threshold = 0.5f;
  k.softness = 0.0f;
  const RgbaF out = Gather(PlanesOf(image, k), 1, 0, k);
  EXPECT_FLOAT_EQ(out.r, 0.5f * 0.5f);
  EXPECT_FLOAT_EQ(out.a, 1.0f * 0.5f);
  k.threshold = 0.0f;  // the mask switched off: the plain mean
  const RgbaF plain = Gather(PlanesOf(image, k), 1, 0, k);
  EXPECT_FLOAT_EQ(plain.r, 0.5f);
  EXPECT_FLOAT_EQ(plain.a, 1.0f);
}

}  // namespace
}  // namespace morix
