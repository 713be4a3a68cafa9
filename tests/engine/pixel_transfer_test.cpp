#include "engine/transfer/pixel_transfer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/kernel/highlight.h"
#include "engine/transfer/pixel_passes.h"
#include "tests/engine/test_images.h"

namespace morix {
namespace {

using test::HostImage;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(ClampFinite, MapsNonFiniteToZeroAndBoundsTheRest) {
  struct Case {
    float in, finite, unit;
  };
  const Case cases[] = {
      {0.25f, 0.25f, 0.25f}, {-0.5f, -0.5f, 0.0f}, {1.5f, 1.5f, 1.0f}, {3e6f, 1e6f, 1.0f},
      {-3e6f, -1e6f, 0.0f},  {kNaN, 0.0f, 0.0f},   {kInf, 0.0f, 0.0f}, {-kInf, 0.0f, 0.0f},
      {1e6f, 1e6f, 1.0f},    {-kNaN, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ClampFinite(c.in), c.finite);
    EXPECT_EQ(ClampUnit(c.in), c.unit);
  }
}

// Host pixels in memory order alpha, red, green, blue.
template <class T>
HostImage OnePixel(PixelDepth depth, std::array<T, 4> argb) {
  HostImage image(1, 1, depth);
  std::memcpy(image.bytes.data(), argb.data(), sizeof(T) * 4);
  return image;
}

void ExpectRead(const HostImage& image, const RgbaF& want) {
  const RgbaF got = ReadPixel(image.view, 0, 0);
  EXPECT_FLOAT_EQ(got.r, want.r);
  EXPECT_FLOAT_EQ(got.g, want.g);
  EXPECT_FLOAT_EQ(got.b, want.b);
  EXPECT_FLOAT_EQ(got.a, want.a);
}

TEST(ReadPixel, EightBit) {
  {
    SCOPED_TRACE("zero alpha clears the colour");
    ExpectRead(OnePixel<uint8_t>(PixelDepth::Bits8, {0, 200, 10, 10}), {0, 0, 0, 0});
  }
  {
    SCOPED_TRACE("opaque");
    HostImage image = OnePixel<uint8_t>(PixelDepth::Bits8, {255, 255, 128, 0});
    const RgbaF p = ReadPixel(image.view, 0, 0);
    EXPECT_EQ(p.r, 1.0f);
    EXPECT_EQ(p.g, 128.0f / 255.0f);
    EXPECT_EQ(p.b, 0.0f);
    EXPECT_EQ(p.a, 1.0f);
    HostImage back(1, 1, PixelDepth::Bits8);
    WritePixel(back.view, 0, 0, p);
    EXPECT_EQ(back.bytes, image.bytes);
  }
}

TEST(ReadPixel, SixteenBitFullScaleIs32768AndColourIsNotClamped) {
  HostImage image = OnePixel<uint16_t>(PixelDepth::Bits16, {32768, 40000, 16384, 0});
  const RgbaF p = ReadPixel(image.view, 0, 0);
  EXPECT_EQ(p.a, 1.0f);
  EXPECT_EQ(p.r, 40000.0f * 0.000030517578125f);  // about 1.22
  EXPECT_EQ(p.g, 0.5f);
  EXPECT_EQ(p.b, 0.0f);
  ExpectRead(OnePixel<uint16_t>(PixelDepth::Bits16, {40000, 100, 0, 0}), {100.0f / 32768.0f, 0, 0, 1.0f});
  // Every 8- and 16-bit pixel round-trips through the working pixel (opaque, so the colour is kept).
  for (uint32_t v = 0; v <= 32768; v += 17) {
    HostImage w = OnePixel<uint16_t>(PixelDepth::Bits16, {32768, static_cast<uint16_t>(v), 0, 0});
    HostImage back(1, 1, PixelDepth::Bits16);
    WritePixel(back.view, 0, 0, ReadPixel(w.view, 0, 0));
    ASSERT_EQ(back.bytes, w.bytes) << v;
  }
  for (uint32_t v = 0; v <= 255; ++v) {
    HostImage w = OnePixel<uint8_t>(PixelDepth::Bits8, {255, static_cast<uint8_t>(v), 0, 0});
    HostImage back(1, 1, PixelDepth::Bits8);
    WritePixel(back.view, 0, 0, ReadPixel(w.view, 0, 0));
    ASSERT_EQ(back.bytes, w.bytes) << v;
  }
}

TEST(ReadPixel, FloatIsMadeFiniteAndBounded) {
  struct Case {
    const char* name;
    std::array<float, 4> argb;
    RgbaF want;
  };
  const Case cases[] = {
      {"red_nan", {1.0f, kNaN, 0.5f, 0.25f}, {0.0f, 0.5f, 0.25f, 1.0f}},
      {"alpha_above_one", {1.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 1.0f}},
      {"green_huge", {1.0f, 0.0f, 3e6f, 0.0f}, {0.0f, 1e6f, 0.0f, 1.0f}},
      {"alpha_negative_clears_colour", {-0.5f, 0.5f, 0.5f, 0.5f}, {0.0f, 0.0f, 0.0f, 0.0f}},
      {"alpha_nan_clears_colour", {kNaN, 0.5f, 0.5f, 0.5f}, {0.0f, 0.0f, 0.0f, 0.0f}},
      {"blue_infinite", {0.5f, -0.25f, 0.0f, -kInf}, {-0.25f, 0.0f, 0.0f, 0.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRead(OnePixel<float>(PixelDepth::Float32, c.argb), c.want);
  }
}

TEST(ReadPixel, OutsideTheBufferIsTransparentBlack) {
  HostImage image(3, 2, PixelDepth::Float32, /*originX=*/-4, /*originY=*/7, /*rowPadding=*/12);
  image.Fill({0.5f, 0.5f, 0.5f, 1.0f});
  EXPECT_EQ(ReadPixel(image.view, -4, 7).a, 1.0f);
  EXPECT_EQ(ReadPixel(image.view, -2, 8).a, 1.0f);
  const std::array<std::array<int64_t, 2>, 6> outside = {
      {{-5, 7}, {-4, 6}, {-1, 7}, {-4, 9}, {INT64_MIN / 2, 7}, {-4, INT64_MAX / 2}}};
  for (const auto& p : outside) EXPECT_EQ(ReadPixel(image.view, p[0], p[1]), RgbaF{}) << p[0] << "," << p[1];
  ImageView none = image.view;
  none.data = nullptr;
  EXPECT_EQ(ReadPixel(none, -4, 7), RgbaF{});
}

TEST(ReadPixel, HonoursPaddedAndBottomUpRows) {
  HostImage image(2, 3, PixelDepth::Bits16, 0, 0, /*rowPadding=*/6);
  for (int32_t j = 0; j < 3; ++j) image.Set(1, j, {0.25f * j, 0, 0, 1});
  EXPECT_EQ(ReadPixel(image.view, 1, 2).r, 0.5f);
  // The same memory seen bottom-up: row 0 starts at the last row, rows step backwards.
  ImageView flipped = image.view;
  flipped.data = image.bytes.data() + 2 * image.view.rowBytes;
  flipped.rowBytes = -image.view.rowBytes;
  EXPECT_EQ(ReadPixel(flipped, 1, 0).r, 0.5f);
  EXPECT_EQ(ReadPixel(flipped, 1, 2).r, 0.0f);
}

TEST(WritePixel, RoundsAndClampsPerDepth) {
  struct Case {
    float r;
    uint8_t bits8;
    uint16_t bits16;
    float float32;
  };
  const Case cases[] = {
      {0.5f, 128, 16384, 0.5f},
      {1.2f, 255, 32768, 1.2f},
      {-0.2f, 0, 0, -0.2f},
      {kNaN, 0, 0, 0.0f},
      {2e6f, 255, 32768, 1e6f},
      {0.5f / 255.0f, 1, 64, 0.5f / 255.0f},
      {0.49f / 255.0f, 0, 63, 0.49f / 255.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.r);
    const RgbaF p{c.r, 0.0f, 0.0f, 1.0f};
    HostImage b8(1, 1, PixelDepth::Bits8);
    HostImage b16(1, 1, PixelDepth::Bits16);
    HostImage f32(1, 1, PixelDepth::Float32);
    WritePixel(b8.view, 0, 0, p);
    WritePixel(b16.view, 0, 0, p);
    WritePixel(f32.view, 0, 0, p);
    EXPECT_EQ(std::to_integer<uint8_t>(b8.bytes[1]), c.bits8);
    uint16_t word;
    std::memcpy(&word, b16.bytes.data() + 2, 2);
    EXPECT_EQ(word, c.bits16);
    float f;
    std::memcpy(&f, f32.bytes.data() + 4, 4);
    EXPECT_EQ(f, c.float32);
  }
}

TEST(WritePixel, InfiniteAlphaStoresZeroInEveryDepth) {
  for (PixelDepth depth : {PixelDepth::Bits8, PixelDepth::Bits16, PixelDepth::Float32}) {
    HostImage image(1, 1, depth);
    image.FillBytes(0x7f);
    WritePixel(image.view, 0, 0, {0.5f, 0.5f, 0.5f, kInf});
    EXPECT_EQ(ReadPixel(image.view, 0, 0).a, 0.0f) << static_cast<int>(depth);
    std::vector<std::byte> zeroAlpha(static_cast<size_t>(BytesPerPixel(depth) / 4), std::byte{0});
    EXPECT_EQ(0, std::memcmp(image.bytes.data(), zeroAlpha.data(), zeroAlpha.size()));
  }
}

TEST(WritePixel, TouchesOnlyItsPixelInAPaddedBuffer) {
  HostImage image(3, 2, PixelDepth::Bits8, 0, 0, /*rowPadding=*/5);
  image.FillBytes(0x11);
  WritePixel(image.view, 1, 1, {1, 1, 1, 1});
  for (size_t n = 0; n < image.bytes.size(); ++n) {
    const bool inPixel =
        n >= static_cast<size_t>(image.view.rowBytes + 4) && n < static_cast<size_t>(image.view.rowBytes + 8);
    EXPECT_EQ(std::to_integer<int>(image.bytes[n]), inPixel ? 255 : 0x11) << n;
  }
}

// The passes over a host's buffers, in the form RenderBokeh runs them.
void Convert(const ImageView& source, WorkImage& work, const LayerRect& workRect) {
  const HostBuffers buffers{source, {}};
  ConvertPass(RowsOfBuffers(buffers), work, workRect);
}

TEST(ConvertPass, ReadsTheWorkRectAndPadsOutsideTheSource) {
  HostImage source(2, 2, PixelDepth::Float32, /*originX=*/10, /*originY=*/20);
  source.Fill({0.25f, 0.5f, 0.75f, 1.0f});
  WorkImage work = test::MakeFlat(4, 4, {9, 9, 9, 9});
  const LayerRect workRect{9, 19, 13,
                           23};  // the source plus one pixel all round, plus one more at right/bottom
  Convert(source.view, work, workRect);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      const bool inside = (x == 1 || x == 2) && (y == 1 || y == 2);
      EXPECT_EQ(work.At(x, y), (inside ? RgbaF{0.25f, 0.5f, 0.75f, 1.0f} : RgbaF{})) << x << "," << y;
    }
  }
}

// The conversion reads the source in place, in a vectorised loop; every pixel must still be what ReadPixel
// gives, in every depth, with raw values that the clamps must catch (NaN, infinities, negatives, zero
// alpha), for work rectangles that cut the source on either side, hold it with room on both, or miss it.
TEST(ConvertPass, EqualsReadPixelInEveryDepthAndPlacement) {
  const float specials[] = {kNaN, kInf, -kInf, -0.5f, 0.0f, 0.25f, 1.0f, 3.0f, 2e6f, -2e6f, 1e-30f, 0.75f};
  const LayerRect rects[] = {
      {5, 7, 42, 10},   // inside the source, not from its first column
      {-6, 6, 30, 12},  // cut on the left, rows above and below the source
      {20, 7, 70, 9},   // cut on the right
      {-20, 8, 80, 9},  // wider than the source on both sides
      {60, 7, 90, 9},   // entirely right of it
      {-40, 7, -1, 9},  // entirely left of it
  };
  for (PixelDepth depth : {PixelDepth::Bits8, PixelDepth::Bits16, PixelDepth::Float32}) {
    HostImage source(47, 5, depth, /*originX=*/2, /*originY=*/6, /*rowPadding=*/3);
    uint32_t state = 12345;
    for (std::byte& b : source.bytes) {
      state = state * 1664525u + 1013904223u;
      b = static_cast<std::byte>(state >> 24);
    }
    if (depth == PixelDepth::Float32) {
      size_t n = 0;
      for (int32_t j = 0; j < source.view.height; ++j) {
        for (int32_t c = 0; c < source.view.width * 4; ++c, ++n) {
          const float v = specials[(n * 7) % std::size(specials)];
          std::memcpy(source.bytes.data() + j * source.view.rowBytes + c * 4, &v, 4);
        }
      }
    }
    for (const LayerRect& rect : rects) {
      SCOPED_TRACE(testing::Message() << "depth " << static_cast<int>(depth) << " rect " << rect.left);
      const auto width = static_cast<int32_t>(rect.right - rect.left);
      const auto height = static_cast<int32_t>(rect.bottom - rect.top);
      WorkImage work = test::MakeFlat(width, height, {9, 9, 9, 9});
      Convert(source.view, work, rect);
      for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
          const RgbaF want = ReadPixel(source.view, rect.left + x, rect.top + y);
          ASSERT_EQ(0, std::memcmp(&work.At(x, y), &want, sizeof want)) << x << "," << y;
        }
      }
    }
  }
}

// Raw float channel values that the clamps and the quantising must catch, among ordinary ones.
constexpr float kRawFloats[] = {kNaN, kInf,  -kInf,  -0.5f, 0.0f,          -0.0f, 0.25f, 1.0f,  3.0f,
                                2e6f, -2e6f, 1e-30f, 0.75f, 0.5f / 255.0f, 1.5f,  0.6f,  0.999f};

// A host buffer of pseudo-random pixels; in float, every channel one of kRawFloats.
HostImage NoisyHostImage(int32_t width, int32_t height, PixelDepth depth, int32_t originX, int32_t originY,
                         int32_t rowPadding, uint32_t seed) {
  HostImage image(width, height, depth, originX, originY, rowPadding);
  uint32_t state = seed;
  for (std::byte& b : image.bytes) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<std::byte>(state >> 24);
  }
  if (depth == PixelDepth::Float32) {
    for (int32_t j = 0; j < height; ++j) {
      for (int32_t c = 0; c < width * 4; ++c) {
        state = state * 1664525u + 1013904223u;
        const float v = kRawFloats[(state >> 16) % std::size(kRawFloats)];
        std::memcpy(image.bytes.data() + j * image.view.rowBytes + c * 4, &v, 4);
      }
    }
  }
  return image;
}

// Working pixels with one channel in four taken from kRawFloats, the others ordinary values in [-0.2, 1.2].
WorkImage NoisyResult(int32_t width, int32_t height, uint32_t seed) {
  WorkImage image(width, height);
  uint32_t state = seed;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state;
  };
  for (RgbaF& p : image.pixels) {
    for (float* c : {&p.r, &p.g, &p.b, &p.a}) {
      *c = next() % 4 == 0 ? kRawFloats[next() % std::size(kRawFloats)]
                           : -0.2f + 1.4f * static_cast<float>(next() >> 8) / 16777216.0f;
    }
  }
  return image;
}

// The same buffer seen bottom-up: buffer row 0 is the last row in memory.
ImageView BottomUp(const HostImage& image) {
  ImageView view = image.view;
  view.data = const_cast<std::byte*>(image.bytes.data()) + (view.height - 1) * view.rowBytes;
  view.rowBytes = -view.rowBytes;
  return view;
}

// Fails with the first buffer pixel (and channel byte) where `got` differs from `want`; padding bytes
// included, so a row loop that writes past its pixels fails too.
void ExpectSameBytes(const HostImage& got, const HostImage& want) {
  ASSERT_EQ(got.bytes.size(), want.bytes.size());
  for (size_t n = 0; n < got.bytes.size(); ++n) {
    if (got.bytes[n] != want.bytes[n]) {
      const int64_t row = static_cast<int64_t>(n) / want.view.rowBytes;
      const int64_t column = static_cast<int64_t>(n) % want.view.rowBytes;
      const int32_t bytes = BytesPerPixel(want.view.depth);
      FAIL() << "memory row " << row << ", pixel " << column / bytes << ", byte " << column % bytes
             << ": got " << std::to_integer<int>(got.bytes[n]) << ", want "
             << std::to_integer<int>(want.bytes[n]);
    }
  }
}

constexpr PixelDepth kDepths[] = {PixelDepth::Bits8, PixelDepth::Bits16, PixelDepth::Float32};

TEST(CopyPass, CopiesMatchingLayerPointsUnchanged) {
  HostImage source(3, 3, PixelDepth::Bits8, 1, 1);
  for (int32_t j = 0; j < 3; ++j)
    for (int32_t i = 0; i < 3; ++i) source.Set(i, j, {i / 255.0f, j / 255.0f, 7 / 255.0f, 1.0f});
  HostImage destination(5, 5, PixelDepth::Bits8, 0, 0);
  destination.FillBytes(0x55);
  const HostBuffers buffers{source.view, destination.view};
  CopyPass(RowsOfBuffers(buffers));
  for (int32_t j = 0; j < 5; ++j) {
    for (int32_t i = 0; i < 5; ++i) {
      const bool inside = i >= 1 && i <= 3 && j >= 1 && j <= 3;
      EXPECT_EQ(destination.Get(i, j), inside ? source.Get(i - 1, j - 1) : RgbaF{}) << i << "," << j;
    }
  }
}

TEST(HighlightOnlyPass, KeepsHighlightsAndFadesTheRestByTheMix) {
  HostImage source(3, 1, PixelDepth::Float32);
  source.Set(0, 0, {0.6f, 0.6f, 0.6f, 1.0f});     // luma 0.6: a highlight
  source.Set(1, 0, {0.2f, 0.2f, 0.2f, 0.5f});     // luma 0.4 (unpremultiplied): not
  source.Set(2, 0, {0.25f, 0.25f, 0.25f, 0.5f});  // luma 0.5: exactly at the threshold
  MorixConstants highlight{};
  highlight.threshold = 0.5f;
  highlight.softness = 0.0f;
  for (float mix : {1.0f, 0.5f}) {
    SCOPED_TRACE(mix);
    HostImage destination(3, 1, PixelDepth::Float32);
    const HostBuffers buffers{source.view, destination.view};
    HighlightOnlyPass(RowsOfBuffers(buffers), highlight, mix);
    EXPECT_EQ(destination.Get(0, 0), source.Get(0, 0));
    EXPECT_EQ(destination.Get(2, 0), source.Get(2, 0));
    const RgbaF faded = destination.Get(1, 0);
    EXPECT_FLOAT_EQ(faded.r, 0.2f * (1.0f - mix));
    EXPECT_FLOAT_EQ(faded.a, 0.5f * (1.0f - mix));
  }
}

TEST(OutputPass, MixesOverTheSourceInsideTheWorkRect) {
  HostImage source(4, 1, PixelDepth::Float32);
  source.Fill({0.3f, 0.3f, 0.3f, 1.0f});
  WorkImage result = test::MakeFlat(2, 1, {0.1f, 0.2f, 0.4f, 0.5f});
  const LayerRect workRect{1, 0, 3, 1};
  {
    SCOPED_TRACE("mix 1: the result exactly, black outside, source never read");
    HostImage destination(4, 1, PixelDepth::Float32);
    const HostBuffers buffers{source.view, destination.view};
    OutputPass(RowsOfBuffers(buffers), workRect, result, 1.0f);
    EXPECT_EQ(destination.Get(0, 0), RgbaF{});
    // (b - s) * 1 + s would not give back b exactly for these values.
    EXPECT_EQ(destination.Get(1, 0), (RgbaF{0.1f, 0.2f, 0.4f, 0.5f}));
    EXPECT_EQ(destination.Get(3, 0), RgbaF{});
  }
  {
    SCOPED_TRACE("mix 0.25");
    HostImage destination(4, 1, PixelDepth::Float32);
    const HostBuffers buffers{source.view, destination.view};
    OutputPass(RowsOfBuffers(buffers), workRect, result, 0.25f);
    const RgbaF outside = destination.Get(0, 0);
    EXPECT_EQ(outside.r, (0.0f - 0.3f) * 0.25f + 0.3f);
    EXPECT_EQ(outside.a, (0.0f - 1.0f) * 0.25f + 1.0f);
    const RgbaF inside = destination.Get(2, 0);
    EXPECT_EQ(inside.r, (0.1f - 0.3f) * 0.25f + 0.3f);
    EXPECT_EQ(inside.b, (0.4f - 0.3f) * 0.25f + 0.3f);
    EXPECT_EQ(inside.a, (0.5f - 1.0f) * 0.25f + 1.0f);
  }
}

// The output pass runs as span loops per depth; every byte must still be what the per-pixel functions give:
// WritePixel(Mix(result pixel or transparent black, ReadPixel(source), mix)), or the result pixel itself at
// mix 1. The destination is wider than a staged block of pixels and its rows start at odd addresses; the
// source covers only part of it; the result holds NaN, infinities, negatives and over-range values; every
// pairing of source and destination depth; top-down and bottom-up destinations.
TEST(OutputPass, EqualsThePerPixelAnswerInEveryDepthAndPlacement) {
  // The destination shows layer columns [-7, 293) and rows [3, 7); the source columns [-20, 260), rows [4,
  // 7).
  constexpr int32_t kWidth = 300;
  constexpr int32_t kHeight = 4;
  constexpr int32_t kOriginX = -7;
  constexpr int32_t kOriginY = 3;
  struct Placement {
    const char* name;
    LayerRect workRect;
  };
  const Placement placements[] = {
      {"cut on the left", {-30, 2, 150, 6}},
      {"cut on the right", {40, 4, 400, 9}},
      {"inside, across staged blocks", {100, 3, 261, 7}},
      {"wider than the destination", {-50, 0, 350, 10}},
      {"right of it", {293, 3, 320, 7}},
      {"left of it", {-40, 3, -7, 7}},
      {"below it", {0, 7, 100, 9}},
  };
  const float mixes[] = {1.0f, 0.3f, 0.0f};
  for (PixelDepth sourceDepth : kDepths) {
    const HostImage source = NoisyHostImage(280, 3, sourceDepth, -20, 4, /*rowPadding=*/3, 777);
    for (PixelDepth depth : kDepths) {
      for (const Placement& placement : placements) {
        const LayerRect& rect = placement.workRect;
        WorkImage result = NoisyResult(static_cast<int32_t>(rect.right - rect.left),
                                       static_cast<int32_t>(rect.bottom - rect.top), 4242);
        for (float mix : mixes) {
          for (bool bottomUp : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "source depth " << static_cast<int>(sourceDepth) << ", destination depth "
                         << static_cast<int>(depth) << ", " << placement.name << ", mix " << mix
                         << (bottomUp ? ", bottom-up" : ""));
            HostImage got(kWidth, kHeight, depth, kOriginX, kOriginY, /*rowPadding=*/5);
            HostImage want(kWidth, kHeight, depth, kOriginX, kOriginY, /*rowPadding=*/5);
            got.FillBytes(0xa5);
            want.FillBytes(0xa5);
            const ImageView gotView = bottomUp ? BottomUp(got) : got.view;
            const ImageView wantView = bottomUp ? BottomUp(want) : want.view;
            const HostBuffers buffers{source.view, gotView};
            OutputPass(RowsOfBuffers(buffers), rect, result, mix);
            for (int32_t j = 0; j < kHeight; ++j) {
              const int64_t y = int64_t{kOriginY} + j;
              for (int32_t i = 0; i < kWidth; ++i) {
                const int64_t x = int64_t{kOriginX} + i;
                RgbaF b;
                if (x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom) {
                  b = result.At(static_cast<int32_t>(x - rect.left), static_cast<int32_t>(y - rect.top));
                }
                WritePixel(wantView, i, j, mix < 1.0f ? Mix(b, ReadPixel(source.view, x, y), mix) : b);
              }
            }
            ExpectSameBytes(got, want);
          }
        }
      }
    }
  }
}

// The copy and highlight-only passes share the span loops: the same per-pixel answers (ReadPixel, and for
// the highlight-only pass each channel (p * w - p) * mix + p with w = HighlightWeight(p)), through
// WritePixel.
TEST(CopyAndHighlightOnlyPasses, EqualThePerPixelAnswerInEveryDepth) {
  constexpr int32_t kWidth = 290;
  constexpr int32_t kHeight = 3;
  struct Highlight {
    float threshold, softness, mix;
  };
  const Highlight highlights[] = {{0.5f, 0.2f, 1.0f}, {0.5f, 0.0f, 0.4f}, {0.0f, 0.3f, 0.7f}};
  for (PixelDepth sourceDepth : kDepths) {
    // Source columns [10, 270), rows [0, 2): the destination's first and last columns and its last row
    // lie outside it.
    const HostImage source = NoisyHostImage(260, 2, sourceDepth, 10, 0, /*rowPadding=*/7, 99);
    for (PixelDepth depth : kDepths) {
      SCOPED_TRACE(testing::Message() << "source depth " << static_cast<int>(sourceDepth)
                                      << ", destination depth " << static_cast<int>(depth));
      {
        SCOPED_TRACE("copy");
        HostImage got(kWidth, kHeight, depth, 0, 0, /*rowPadding=*/1);
        HostImage want(kWidth, kHeight, depth, 0, 0, /*rowPadding=*/1);
        got.FillBytes(0x3c);
        want.FillBytes(0x3c);
        const HostBuffers buffers{source.view, got.view};
        CopyPass(RowsOfBuffers(buffers));
        for (int32_t j = 0; j < kHeight; ++j) {
          for (int32_t i = 0; i < kWidth; ++i) WritePixel(want.view, i, j, ReadPixel(source.view, i, j));
        }
        ExpectSameBytes(got, want);
      }
      for (const Highlight& h : highlights) {
        SCOPED_TRACE(testing::Message() << "highlight threshold " << h.threshold << ", softness "
                                        << h.softness << ", mix " << h.mix);
        MorixConstants highlight{};
        highlight.threshold = h.threshold;
        highlight.softness = h.softness;
        HostImage got(kWidth, kHeight, depth, 0, 0, /*rowPadding=*/1);
        HostImage want(kWidth, kHeight, depth, 0, 0, /*rowPadding=*/1);
        got.FillBytes(0x3c);
        want.FillBytes(0x3c);
        const HostBuffers buffers{source.view, got.view};
        HighlightOnlyPass(RowsOfBuffers(buffers), highlight, h.mix);
        for (int32_t j = 0; j < kHeight; ++j) {
          for (int32_t i = 0; i < kWidth; ++i) {
            const RgbaF p = ReadPixel(source.view, i, j);
            const float w = HighlightWeight(p, highlight);
            const RgbaF out{(p.r * w - p.r) * h.mix + p.r, (p.g * w - p.g) * h.mix + p.g,
                            (p.b * w - p.b) * h.mix + p.b, (p.a * w - p.a) * h.mix + p.a};
            WritePixel(want.view, i, j, out);
          }
        }
        ExpectSameBytes(got, want);
      }
    }
  }
}

}  // namespace
}  // namespace morix
