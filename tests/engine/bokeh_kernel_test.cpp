/*
 * Checks how blur settings and a frame's scale become the constants record that the bokeh passes
 * run on. The tests go from the scalar fields (radii, blur widths, margins, clamps) to the tap
 * pattern from GenerateTaps, then to the rectangle growth that relies on the margins, and last to
 * the record's raw bytes. Most expectations are worked-out numbers held in tables, so a changed
 * constant, clamp or rounding step in the kernel shows up as a named row. The tests share no state
 * and can run in any order.
 */
#include "engine/kernel/bokeh_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace morix {
namespace {

// Fields not passed here keep their defaults. One of these is repeatEdgePixels, which starts out
// true, so tests that want the rectangle to grow must switch it off.
BokehSettings Settings(float radius, float aspect = 1.0f, float chroma = 0.0f) {
  BokehSettings s;
  s.radius = radius;
  s.aspect = aspect;
  s.chromaOffset = chroma;
  return s;
}

SourceFrame Frame(double scale = 1.0, double pixelAspect = 1.0) {
  SourceFrame f;
  f.scaleX = scale;
  f.scaleY = scale;
  f.pixelAspect = pixelAspect;
  return f;
}

// One row of inputs and expected results. The rows follow radiusX = radius * scale / (aspect *
// pixelAspect) and radiusY = radius * scale * aspect. The sigmas are 0.052 of the radius before
// aspect is applied: radius 100 at aspect 2 gives radii 50 and 200, but 5.2 for both sigmas. Pixel
// aspect does narrow sigmaX.
struct KernelCase {
  const char* name;
  float radius, aspect, chroma;
  double scale, pixelAspect;
  float radiusX, radiusY, sigmaX, sigmaY;
  uint32_t tapsX, tapsY, tapsPreX, tapsPreY;
  int32_t marginX, marginY;
};

// Sigmas are compared to 1e-5 relative: the expectations are the decimal values, the record holds floats.
constexpr KernelCase kKernelCases[] = {
    {"radius0_only_bilinear_margin", 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2},
    {"radius50", 50, 1, 0, 1, 1, 50, 50, 2.6f, 2.6f, 8, 8, 3, 3, 63, 63},
    {"radius50_half_resolution", 50, 1, 0, 0.5, 1, 25, 25, 1.3f, 1.3f, 4, 4, 3, 3, 34, 34},
    {"radius7_no_final_blur", 7, 1, 0, 1, 1, 7, 7, 0.364f, 0.364f, 0, 0, 3, 3, 12, 12},
    {"radius3_one_prefilter_tap", 3, 1, 0, 1, 1, 3, 3, 0.156f, 0.156f, 0, 0, 1, 1, 6, 6},
    {"radius7_6_just_below_blur", 7.6f, 1, 0, 1, 1, 7.6f, 7.6f, 0.3952f, 0.3952f, 0, 0, 3, 3, 13, 13},
    {"radius7_7_just_above_blur", 7.7f, 1, 0, 1, 1, 7.7f, 7.7f, 0.4004f, 0.4004f, 2, 2, 3, 3, 15, 15},
    {"radius0_5_prefilter_at_limit", 0.5f, 1, 0, 1, 1, 0.5f, 0.5f, 0.026f, 0.026f, 0, 0, 1, 1, 4, 4},
    {"radius0_49_no_prefilter", 0.49f, 1, 0, 1, 1, 0.49f, 0.49f, 0.02548f, 0.02548f, 0, 0, 0, 0, 3, 3},
    {"aspect2_chroma20", 100, 2, 20, 1, 1, 50, 200, 5.2f, 5.2f, 16, 16, 3, 3, 96, 321},
    {"pixel_aspect2_narrows_x", 50, 1, 0, 1, 2, 25, 50, 1.3f, 2.6f, 4, 8, 3, 3, 34, 63},
    {"radius1000_clamped_to_900", 1000, 1, 0, 1, 1, 900, 900, 46.8f, 46.8f, 141, 141, 3, 3, 1046, 1046},
    {"aspect0_clamped_to_0_01", 10, 0, 0, 1, 1, 1000, 0.1f, 0.52f, 0.52f, 2, 2, 3, 0, 1007, 5},
    {"aspect5_clamped_to_2", 10, 5, 0, 1, 1, 5, 20, 0.52f, 0.52f, 2, 2, 2, 3, 11, 27},
    {"pixel_aspect0_clamped", 1, 1, 0, 1, 0, 100, 1, 5.2f, 0.052f, 16, 0, 3, 1, 121, 4},
};

// The radius limit of 900 applies before the aspect, which is why radius 10 at aspect 0.01 may
// still give radiusX 1000. Final blur taps are ceil(3 * sigma), with the blur dropped for small
// sigmas: 0.4004 gives 2 taps, 0.3952 gives none.
TEST(BuildMorixConstants, RadiiBlursAndMarginsMatchTable) {
  for (const KernelCase& c : kKernelCases) {
    SCOPED_TRACE(c.name);
    const MorixConstants k =
        BuildMorixConstants(1, 1, Settings(c.radius, c.aspect, c.chroma), Frame(c.scale, c.pixelAspect));
    EXPECT_FLOAT_EQ(k.radiusX, c.radiusX);
    EXPECT_FLOAT_EQ(k.radiusY, c.radiusY);
    // The max makes the tolerance absolute for sigmas below 1 and relative above, so tiny sigmas
    // such as 0.02548 are not held to a bound finer than 1e-5.
    EXPECT_NEAR(k.sigmaX, c.sigmaX, 1e-5 * std::max(1.0f, c.sigmaX));
    EXPECT_NEAR(k.sigmaY, c.sigmaY, 1e-5 * std::max(1.0f, c.sigmaY));
    EXPECT_EQ(k.tapsX, c.tapsX);
    EXPECT_EQ(k.tapsY, c.tapsY);
    EXPECT_EQ(k.tapsPreX, c.tapsPreX);
    EXPECT_EQ(k.tapsPreY, c.tapsPreY);
    EXPECT_LE(k.sigmaPreX, 0.8f);
    // Each margin is ceil(radius * (1 + spread) + final taps + prefilter taps + 2). For
    // aspect2_chroma20 in x that is 50 * 1.5 + 16 + 3 + 2 = 96. The parentheses around the braced
    // value keep its comma from splitting the macro's arguments.
    EXPECT_EQ(KernelMargin(k), (KernelMargins{c.marginX, c.marginY}));
    // The builder leaves these three fields at zero in every row, whatever the radius.
    EXPECT_EQ(k.stage, 0u);
    EXPECT_EQ(k.blurSigma, 0.0f);
    EXPECT_EQ(k.blurTaps, 0u);
  }
}

TEST(BuildMorixConstants, StoresSizeAndClampsScalars) {
  BokehSettings s;
  s.highlightGain = 20000;
  s.lumaThreshold = 11;
  s.lumaSoftness = -1;
  const MorixConstants k = BuildMorixConstants(640, 360, s, Frame());
  EXPECT_EQ(k.width, 640u);
  EXPECT_EQ(k.height, 360u);
  EXPECT_EQ(k.gain, 10000.0f);
  EXPECT_EQ(k.threshold, 10.0f);
  EXPECT_EQ(k.softness, 0.0f);
}

// Spread is chroma / (chroma + 20) with chroma held to 0..100: 20 gives 0.5, 100 gives 100 / 120,
// and 150 gives the same as 100.
TEST(BuildMorixConstants, SpreadFollowsChromaOffset) {
  struct SpreadCase {
    float chroma;
    float spread;
  };
  // Only the first element names its type; the list's element type is deduced from it, and the
  // bare braces convert to that.
  for (const SpreadCase& c : {SpreadCase{0, 0}, {20, 0.5f}, {100, 0.8333333f}, {150, 0.8333333f}, {-5, 0}}) {
    SCOPED_TRACE(c.chroma);
    EXPECT_FLOAT_EQ(BuildMorixConstants(1, 1, Settings(10, 1, c.chroma), Frame()).spread, c.spread);
  }
}

// The effect's resting values, as a default record carries them into the kernel: the host keeps the record
// as a byte copy between pre-render and render, so the kernel is built here from such a copy.
TEST(BuildMorixConstants, DefaultRecordGivesTheBalancedKernelWithoutBoostOrMask) {
  BokehSettings settings;
  EXPECT_EQ(settings.radius, 0.0f);  // at rest the effect only copies
  // With radius 0 both radii would be 0 whatever the aspect, and the equality check on them below
  // would prove nothing.
  settings.radius = 10.0f;
  // Copying through bytes is valid only while BokehSettings stays trivially copyable; a member
  // that owns memory, such as a string, would break it.
  unsigned char bytes[sizeof(BokehSettings)];
  std::memcpy(bytes, &settings, sizeof settings);
  BokehSettings copy;
  std::memcpy(&copy, bytes, sizeof copy);
  const MorixConstants k = BuildMorixConstants(1, 1, copy, Frame());
  EXPECT_EQ(k.count, 180u);                 // quality Balanced
  EXPECT_EQ(k.radiusX, k.radiusY);          // aspect 1
  EXPECT_FLOAT_EQ(k.spread, 1.0f / 21.0f);  // chroma offset 1: 1 / (1 + 20)
  EXPECT_EQ(k.gain, 0.0f);                  // no highlight boost
  EXPECT_EQ(k.threshold, 0.0f);             // no highlight mask
  EXPECT_EQ(k.softness, 0.1f);              // its ramp, once a threshold is set
  // The rest reach the pipeline, not the kernel.
  EXPECT_EQ(copy.customSamples, 300);
  EXPECT_EQ(copy.mix, 1.0f);
  EXPECT_EQ(copy.processing, ProcessingMode::Auto);
  EXPECT_TRUE(copy.repeatEdgePixels);
}

TEST(BuildMorixConstants, TapCountFollowsQuality) {
  struct QualityCase {
    int32_t quality, custom;
    uint32_t count;
  };
  // Qualities 0 to 3 ignore the custom count. Every other value in the table, including -1 and 7,
  // uses it, held to 9..1000; 9 leaves one tap for each ring.
  constexpr QualityCase kCases[] = {{0, 300, 108},   {1, 300, 180}, {2, 300, 360},
                                    {3, 300, 720},   {4, 300, 300}, {4, 5, 9},
                                    {4, 2000, 1000}, {-1, 50, 50},  {7, 500, 500}};
  for (const QualityCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << "quality " << c.quality << " custom " << c.custom);
    BokehSettings s;
    s.quality = c.quality;
    s.customSamples = c.custom;
    const MorixConstants k = BuildMorixConstants(1, 1, s, Frame());
    EXPECT_EQ(k.count, c.count);
    // The unused part of the tap array is zero.
    for (uint32_t t = k.count; t < static_cast<uint32_t>(kMaxTaps); ++t) {
      ASSERT_EQ(k.taps[t].weight, 0.0f) << t;
    }
  }
}

// Counts the taps per ring (by radius, jitter 0) and their weights.
TEST(GenerateTaps, RingsCarryCountsAndWeights) {
  struct RingCase {
    const char* name;
    int32_t samples;
    int32_t ring1Count;
    float ring1Weight;
    int32_t otherCount;  // each of rings 2..9
  };
  // Samples are divided evenly over nine rings and the remainder goes to ring 1, whose weight
  // drops to keep its total. For 100 samples each ring gets 11 and one is left over, so ring 1 has
  // 12 taps of weight 11/12, which still add up to 11.
  constexpr RingCase kCases[] = {
      {"draft", 108, 12, 1.0f, 12},
      {"balanced", 180, 20, 1.0f, 20},
      {"high", 360, 40, 1.0f, 40},
      {"ultra", 720, 80, 1.0f, 80},
      {"five_clamped_to_nine", 5, 1, 1.0f, 1},
      {"custom100", 100, 12, 11.0f / 12.0f, 11},
      {"custom2000_clamped_to_1000", 2000, 112, 111.0f / 112.0f, 111},
  };
  for (const RingCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<Tap> taps = GenerateTaps(c.samples, 0.0f, 0.0f);
    // The index runs on across rings, so the test also fixes the storage order, innermost ring
    // first. The comparison after the loops catches surplus taps.
    size_t index = 0;
    for (int ring = 1; ring <= 9; ++ring) {
      const int32_t expected = ring == 1 ? c.ring1Count : c.otherCount;
      const float weight = ring == 1 ? c.ring1Weight : static_cast<float>(ring * ring);
      for (int32_t j = 0; j < expected; ++j, ++index) {
        ASSERT_LT(index, taps.size());
        const Tap& t = taps[index];
        ASSERT_NEAR(std::hypot(t.x, t.y), ring / 9.0, 1e-6) << "ring " << ring << " tap " << j;
        ASSERT_FLOAT_EQ(t.weight, weight) << "ring " << ring;
        ASSERT_EQ(t.unused, 0.0f);
      }
    }
    EXPECT_EQ(index, taps.size());
  }
}

// The first number shifts the angle and the second the radius. The radius is 1/9 + 0.05 *
// (0.694384 - 0.5), about 0.12083. The angle is 0.9 * (0.201772 - 0.5) steps of 30 degrees, about
// -8.05 degrees, so y comes out positive, below the centre.
TEST(GenerateTaps, JitteredFirstTapMatchesHash) {
  const std::vector<Tap> taps = GenerateTaps(108, 0.0f, 1.0f);
  ASSERT_EQ(taps.size(), 108u);
  // key 7922, u1 = 0.201771677, u2 = 0.694383979.
  EXPECT_NEAR(taps[0].x, 0.119639039, 1e-9);
  EXPECT_NEAR(taps[0].y, 0.0169252604, 1e-10);
  EXPECT_EQ(taps[0].weight, 1.0f);
  EXPECT_EQ(taps[0].unused, 0.0f);
}

TEST(GenerateTaps, RotationTurnsCounterClockwiseOnScreen) {
  const std::vector<Tap> taps = GenerateTaps(108, 30.0f, 0.0f);
  EXPECT_NEAR(taps[0].x, 0.0962250, 1e-7);
  EXPECT_NEAR(taps[0].y, -0.0555556, 1e-7);  // y points down, so up on screen is negative
}

TEST(GenerateTaps, RotationIsReducedModulo360) {
  const std::vector<Tap> reference = GenerateTaps(180, 10.0f, 0.3f);
  // Both angles reduce to 10: 370 - 360 and -350 + 360.
  for (float rotation : {370.0f, -350.0f}) {
    SCOPED_TRACE(rotation);
    const std::vector<Tap> taps = GenerateTaps(180, rotation, 0.3f);
    ASSERT_EQ(taps.size(), reference.size());
    for (size_t i = 0; i < taps.size(); ++i) {
      // IEEE remainder is exact, so the rotated pattern is the same to the bit.
      ASSERT_EQ(std::memcmp(&taps[i], &reference[i], sizeof(Tap)), 0) << i;
    }
  }
}

TEST(GenerateTaps, JitterIsClampedToUnitRange) {
  struct JitterCase {
    float jitter, equivalent;
  };
  for (const JitterCase& c : {JitterCase{-1.0f, 0.0f}, {3.0f, 1.0f}}) {
    SCOPED_TRACE(c.jitter);
    const std::vector<Tap> a = GenerateTaps(360, 5.0f, c.jitter);
    const std::vector<Tap> b = GenerateTaps(360, 5.0f, c.equivalent);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(Tap)), 0);
  }
}

TEST(GenerateTaps, FullJitterStaysWithinItsBounds) {
  const std::vector<Tap> plain = GenerateTaps(180, 0.0f, 0.0f);
  const std::vector<Tap> jittered = GenerateTaps(180, 0.0f, 1.0f);
  // 180 samples put 20 taps on each ring, so neighbours are a twentieth of a turn apart. A shift
  // of at most 0.45 of that step keeps a tap from passing its neighbour on the ring.
  const double step = 6.283185307179586 / 20;
  for (size_t i = 0; i < plain.size(); ++i) {
    const double r0 = std::hypot(plain[i].x, plain[i].y), r1 = std::hypot(jittered[i].x, jittered[i].y);
    EXPECT_LE(std::abs(r1 - r0), 0.025 + 1e-6) << i;
    double dTheta = std::atan2(-jittered[i].y, jittered[i].x) - std::atan2(-plain[i].y, plain[i].x);
    // Angles on either side of half a turn differ by nearly a full turn after the subtraction; the
    // remainder brings the difference back to the short way round.
    dTheta = std::remainder(dTheta, 6.283185307179586);
    EXPECT_LE(std::abs(dTheta), 0.45 * step + 1e-6) << i;
    EXPECT_GT(r1, 0.0);
  }
}

TEST(ExpandForKernel, UnchangedWhenNothingSpills) {
  const IntRect rect{10, 20, 110, 220};
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct UnchangedCase {
    const char* name;
    BokehSettings settings;
  };
  // The base would grow the rectangle by itself. Each case below changes one field, so an
  // unchanged result can be credited to that field alone.
  auto spilling = [] {
    BokehSettings s = Settings(50);
    s.repeatEdgePixels = false;
    return s;
  };
  UnchangedCase cases[] = {{"repeat_edges", spilling()}, {"mix0", spilling()},
                           {"radius0", spilling()},      {"aspect_inf", spilling()},
                           {"radius_nan", spilling()},   {"chroma_inf", spilling()},
                           {"mix_negative", spilling()}};
  cases[0].settings.repeatEdgePixels = true;
  cases[1].settings.mix = 0;
  cases[2].settings.radius = 0;
  cases[3].settings.aspect = inf;
  cases[4].settings.radius = nan;
  cases[5].settings.chromaOffset = -inf;
  cases[6].settings.mix = -0.5f;
  for (const UnchangedCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExpandForKernel(rect, c.settings, Frame()), rect);
  }
}

TEST(ExpandForKernel, GrowsByKernelMargin) {
  BokehSettings s = Settings(100, 2, 20);
  s.repeatEdgePixels = false;
  // The settings repeat the table row with margins 96 and 321. Growth is applied on both sides and
  // is not cut at the origin, so left and top become negative: 1920 + 96 = 2016 and 1080 + 321 =
  // 1401.
  EXPECT_EQ(ExpandForKernel(IntRect{0, 0, 1920, 1080}, s, Frame()), (IntRect{-96, -321, 2016, 1401}));
}

// The record is uploaded to the shader as raw bytes: check where each value lands.
TEST(MorixConstants, ByteLayoutMatchesShaderBuffer) {
  BokehSettings s = Settings(50, 1, 20);
  s.highlightGain = 3;
  s.lumaThreshold = 0.5f;
  s.lumaSoftness = 0.25f;
  s.quality = 4;
  s.customSamples = 9;
  const MorixConstants k = BuildMorixConstants(7, 5, s, Frame());
  unsigned char bytes[sizeof(MorixConstants)];
  std::memcpy(bytes, &k, sizeof bytes);
  // Assembles the value with the lowest byte first, so the offsets are checked as a little-endian
  // reader would see them.
  auto u32 = [&](size_t offset) {
    return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
  };
  auto f32 = [&](size_t offset) {
    const uint32_t bits = u32(offset);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
  };
  // An 80-byte header is followed by 1000 taps of 16 bytes each. A field added, removed or moved
  // in the record shifts what the shader reads.
  EXPECT_EQ(sizeof(MorixConstants), 16080u);
  EXPECT_EQ(u32(0), 7u);
  EXPECT_EQ(u32(4), 5u);
  EXPECT_EQ(u32(8), 9u);
  EXPECT_EQ(u32(12), 0u);
  EXPECT_EQ(f32(16), 50.0f);
  EXPECT_EQ(f32(20), 50.0f);
  EXPECT_FLOAT_EQ(f32(24), 2.6f);
  EXPECT_FLOAT_EQ(f32(28), 2.6f);
  EXPECT_EQ(f32(32), 3.0f);
  EXPECT_EQ(f32(36), 0.5f);
  EXPECT_EQ(f32(40), 0.25f);
  EXPECT_EQ(f32(44), 0.5f);
  EXPECT_EQ(u32(48), 8u);
  EXPECT_EQ(u32(52), 8u);
  EXPECT_EQ(u32(56), 3u);
  EXPECT_EQ(u32(60), 3u);
  EXPECT_FLOAT_EQ(f32(64), 0.8f);
  EXPECT_FLOAT_EQ(f32(68), 0.8f);
  EXPECT_EQ(f32(72), 0.0f);
  EXPECT_EQ(u32(76), 0u);
  // Nine taps, one per ring at angle 0: tap i at (i/9, 0) with weight i^2.
  for (int i = 0; i < 9; ++i) {
    const size_t at = 80 + 16 * static_cast<size_t>(i);
    EXPECT_FLOAT_EQ(f32(at), (i + 1) / 9.0f) << i;
    // Negative and positive zero compare equal here, so the sign of y is left open, whereas the
    // integer check on the fourth component demands that every bit be clear.
    EXPECT_EQ(f32(at + 4), -0.0f) << i;
    EXPECT_EQ(f32(at + 8), static_cast<float>((i + 1) * (i + 1))) << i;
    EXPECT_EQ(u32(at + 12), 0u) << i;
  }
  for (size_t at = 80 + 16 * 9; at < sizeof bytes; ++at) ASSERT_EQ(bytes[at], 0) << at;
}

}  // namespace
}  // namespace morix
