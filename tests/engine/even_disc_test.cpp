// The even disc: its taps light the disc evenly, weigh together what the rim disc's do, and a point light's
// rendered disc is flat.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/api/render_bokeh.h"
#include "engine/kernel/bokeh_kernel.h"
#include "tests/engine/test_images.h"

namespace morix {
namespace {

using test::HostImage;

BokehSettings Even(int32_t quality, int32_t custom = 300) {
  BokehSettings s;
  s.quality = quality;
  s.customSamples = custom;
  s.chromaOffset = 0.0f;
  s.disc = DiscProfile::Even;
  s.processing = ProcessingMode::Cpu;
  return s;
}

double WeightSum(const MorixConstants& k) {
  double sum = 0.0;
  for (uint32_t t = 0; t < k.count; ++t) sum += k.taps[t].weight;
  return sum;
}

struct TapCase {
  const char* name;
  int32_t quality, custom;
  float rotation, jitter;
  int32_t blades;
};

constexpr TapCase kTapCases[] = {
    {"draft", 0, 300, 0, 0, 0},
    {"ultra", 3, 300, 0, 0, 0},
    {"one_tap_a_ring", 4, 9, 0, 0, 0},
    {"uneven_rings", 4, 100, 30, 0.6f, 0},
    {"most_taps_jittered", 4, 1000, -70, 1, 0},
    {"hexagon", 2, 300, 10, 0.3f, 6},
};

// The gather's floor on the weight sums and the iris's weight shaping both assume the rim disc's total.
TEST(EvenDisc, TapsWeighTogetherWhatTheRimDiscsDo) {
  for (const TapCase& c : kTapCases) {
    SCOPED_TRACE(c.name);
    BokehSettings even = Even(c.quality, c.custom);
    even.radius = 20.0f;
    even.rotation = c.rotation;
    even.jitter = c.jitter;
    even.blades = c.blades;
    BokehSettings rim = even;
    rim.disc = DiscProfile::Rim;
    const MorixConstants e = BuildMorixConstants(1, 1, even, SourceFrame{});
    const MorixConstants r = BuildMorixConstants(1, 1, rim, SourceFrame{});
    ASSERT_EQ(e.count, r.count);
    EXPECT_NEAR(WeightSum(e), WeightSum(r), 1e-5 * WeightSum(r));
    for (uint32_t t = 0; t < e.count; ++t) {
      EXPECT_GT(e.taps[t].weight, 0.0f) << "tap " << t;
      EXPECT_LE(std::hypot(e.taps[t].x, e.taps[t].y), 1.0f) << "tap " << t;
    }
  }
}

// Each ring's taps weigh together in proportion to the area of the ring's annulus of the disc (from
// (i - 1) / 9 to i / 9: 2 i - 1 parts in 81), all of them alike, and without jitter or iris they stand on the
// annulus's middle drawn in to 0.98 of the radius, ring 1 farther out where the smoothing fills the centre.
TEST(EvenDisc, EachRingWeighsTheAreaOfItsAnnulus) {
  for (int32_t samples : {9, 100, 108, 720, 1000}) {
    SCOPED_TRACE(samples);
    const std::vector<Tap> taps = GenerateTaps(samples, 0.0f, 0.0f, IrisShape{}, DiscProfile::Even);
    const int32_t q = samples / 9, r = samples % 9;
    std::vector<double> perArea;
    size_t t = 0;
    for (int32_t ring = 1; ring <= 9; ++ring) {
      const int32_t m = ring <= r ? q + 1 : q;
      const double middle = 0.98 * (ring == 1 ? 1.25 * 0.055 : (ring - 0.5) / 9.0);
      for (int32_t j = 0; j < m; ++j, ++t) {
        EXPECT_NEAR(std::hypot(taps[t].x, taps[t].y), middle, 1e-6) << "ring " << ring << " tap " << j;
        EXPECT_EQ(taps[t].weight, taps[t - j].weight) << "ring " << ring << " tap " << j;
        perArea.push_back(taps[t].weight * m / (2 * ring - 1));
      }
    }
    ASSERT_EQ(t, taps.size());
    for (double v : perArea) EXPECT_NEAR(v, perArea.front(), 1e-5 * perArea.front());
  }
}

// Rendered at Ultra, a point light makes a disc of one brightness from a tenth of its radius outward (the
// kernel has no centre tap, so the very centre may differ) to four fifths of it: within 4 % at a radius of
// 25, where the fixed-width pre-blur and bilinear footprint already close the gaps between rings, and within
// 1.5 % at 60. The rim disc brightens outward several times over the same span.
TEST(EvenDisc, APointLightsDiscIsFlatAtUltra) {
  struct FlatCase {
    DiscProfile disc;
    float radius;
    double tolerance;  // half the spread between the brightest and darkest ring, of the mean
    bool flat;
  };
  for (const FlatCase& c : {FlatCase{DiscProfile::Even, 25, 0.04, true},
                            {DiscProfile::Even, 60, 0.04, true},
                            {DiscProfile::Rim, 25, 0.04, false}}) {
    SCOPED_TRACE(testing::Message() << "radius " << c.radius << " disc " << static_cast<int>(c.disc));
    const int32_t size = 2 * static_cast<int32_t>(c.radius) + 21, centre = size / 2;
    HostImage source(size, size, PixelDepth::Float32);
    source.Fill({0, 0, 0, 1});
    source.Set(centre, centre, {1000, 1000, 1000, 1});
    HostImage destination(size, size, PixelDepth::Float32);
    BokehSettings s = Even(3);
    s.disc = c.disc;
    s.radius = c.radius;
    SourceFrame frame;
    frame.frameWidth = frame.frameHeight = size;
    ASSERT_TRUE(RenderBokeh(source.view, destination.view, s, frame).complete);

    // Mean brightness in rings one pixel wide.
    std::vector<double> sum(static_cast<size_t>(c.radius) + 1), count(sum.size());
    for (int32_t y = 0; y < size; ++y) {
      for (int32_t x = 0; x < size; ++x) {
        const double d = std::hypot(x - centre, y - centre);
        if (d >= 0.8 * c.radius) continue;
        sum[static_cast<size_t>(d)] += destination.Get(x, y).g;
        count[static_cast<size_t>(d)] += 1;
      }
    }
    double lo = 1e30, hi = 0, total = 0, n = 0;
    for (size_t i = 0; i < sum.size(); ++i) {
      if (count[i] == 0) continue;
      const double v = sum[i] / count[i];
      lo = std::min(lo, v);
      hi = std::max(hi, v);
      total += v;
      n += 1;
    }
    const double spread = 0.5 * (hi - lo) / (total / n);
    if (c.flat) {
      EXPECT_LT(spread, c.tolerance) << "darkest " << lo << ", brightest " << hi;
    } else {
      EXPECT_GT(hi, 3 * lo);
    }
  }
}

TEST(EvenDisc, AFlatFrameStaysFlat) {
  const RgbaF colour{0.3f, 0.5f, 0.7f, 1.0f};
  for (int32_t quality : {0, 1, 3}) {
    for (float radius : {3.0f, 12.0f, 40.0f}) {
      SCOPED_TRACE(testing::Message() << "quality " << quality << " radius " << radius);
      HostImage source(48, 40, PixelDepth::Float32);
      source.Fill(colour);
      HostImage destination(48, 40, PixelDepth::Float32);
      BokehSettings s = Even(quality);
      s.radius = radius;
      SourceFrame frame;
      frame.frameWidth = 48;
      frame.frameHeight = 40;
      ASSERT_TRUE(RenderBokeh(source.view, destination.view, s, frame).complete);
      for (int32_t j = 0; j < 40; ++j) {
        for (int32_t i = 0; i < 48; ++i) {
          const RgbaF p = destination.Get(i, j);
          ASSERT_NEAR(p.r, colour.r, 2e-6f) << i << "," << j;
          ASSERT_NEAR(p.g, colour.g, 2e-6f) << i << "," << j;
          ASSERT_NEAR(p.b, colour.b, 2e-6f) << i << "," << j;
          ASSERT_NEAR(p.a, colour.a, 2e-6f) << i << "," << j;
        }
      }
    }
  }
}

// The even disc changes the taps and the final blur alone; the rest of the record is the rim disc's.
TEST(EvenDisc, ChangesOnlyTheTapsAndTheFinalBlur) {
  for (float radius : {0.0f, 2.0f, 30.0f, 400.0f}) {
    SCOPED_TRACE(radius);
    BokehSettings even = Even(1);
    even.radius = radius;
    even.chromaOffset = 5.0f;
    BokehSettings rim = even;
    rim.disc = DiscProfile::Rim;
    const MorixConstants e = BuildMorixConstants(8, 8, even, SourceFrame{});
    const MorixConstants r = BuildMorixConstants(8, 8, rim, SourceFrame{});
    EXPECT_EQ(e.radiusX, r.radiusX);
    EXPECT_EQ(e.sigmaPreX, r.sigmaPreX);
    EXPECT_EQ(e.tapsPreX, r.tapsPreX);
    EXPECT_EQ(e.spread, r.spread);
    EXPECT_EQ(e.count, r.count);
    EXPECT_EQ(e.gain, r.gain);
  }
}

}  // namespace
}  // namespace morix
