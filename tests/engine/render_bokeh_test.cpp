/*
 * Renders small in-memory images through RenderBokeh on the CPU and checks the returned status,
 * the destination's pixels or raw bytes, and how often the abort callback is asked. The tests pin
 * an order of steps: a destination without pixels returns first, then comes an abort query, then
 * the parameter check, then one of three paths (plain copy, highlight-only, full effect), and a
 * last abort query follows the output. A typical test builds a source HostImage, settings from
 * Blur and a frame from FrameOf, and attaches a CountingAbort to the frame when it needs to count
 * or stop. Destinations are often prefilled with a byte pattern so that both a missing write and
 * an unwanted one show.
 */
#include "engine/api/render_bokeh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "engine/api/gpu_backend.h"
#include "engine/kernel/bokeh_kernel.h"
#include "engine/kernel/float_bits.h"
#include "tests/engine/test_images.h"

namespace morix {
namespace {

using test::CountingAbort;
using test::HostImage;

// Sets the size only. The source rectangle stays at its default, so the working area comes from
// the scaled frame unless a test fills in sourceRect.
SourceFrame FrameOf(int32_t width, int32_t height) {
  SourceFrame frame;
  frame.frameWidth = width;
  frame.frameHeight = height;
  return frame;
}

// Fixes the processing mode to the CPU, so the exact comparisons and query counts below do not
// depend on a GPU. Fields not set here keep their defaults, and several tests rely on those: full
// mix and repeated edge pixels.
BokehSettings Blur(float radius) {
  BokehSettings s;
  s.radius = radius;
  s.quality = 0;
  s.processing = ProcessingMode::Cpu;
  return s;
}

void ExpectPixelNear(const RgbaF& got, const RgbaF& want, float tolerance) {
  EXPECT_NEAR(got.r, want.r, tolerance);
  EXPECT_NEAR(got.g, want.g, tolerance);
  EXPECT_NEAR(got.b, want.b, tolerance);
  EXPECT_NEAR(got.a, want.a, tolerance);
}

TEST(RenderBokeh, DestinationWithoutPixelsIsANoOp) {
  HostImage source(4, 4, PixelDepth::Float32);
  CountingAbort abort;
  SourceFrame frame = FrameOf(0, 0);  // would otherwise be "Empty source frame"
  abort.Attach(frame);
  ImageView none{};
  none.width = 4;
  none.height = 4;
  HostImage zero(0, 3, PixelDepth::Float32);
  // Borrows a non-null pointer so that the zero width alone has to trigger the early return; the
  // other destination has a size but null data.
  zero.view.data = source.view.data;
  for (const ImageView& destination : {none, zero.view}) {
    const RenderResult rendered = RenderBokeh(source.view, destination, Blur(5), frame);
    EXPECT_TRUE(rendered.complete);
    EXPECT_EQ(rendered.backend, RenderBackend::None);  // nothing rendered
  }
  EXPECT_EQ(abort.calls, 0);
}

TEST(RenderBokeh, EmptySourceFrameIsAnError) {
  HostImage source(4, 4, PixelDepth::Float32);
  HostImage destination(4, 4, PixelDepth::Float32);
  struct Case {
    const char* name;
    SourceFrame frame;
  };
  SourceFrame zeroFrame = FrameOf(0, 0);
  SourceFrame zeroWide = FrameOf(0, 10);
  SourceFrame nanScale = FrameOf(10, 10);
  // A NaN scale leaves no usable frame area even though the frame is 10 x 10, and it is reported
  // with the same message as a zero size.
  nanScale.scaleX = std::numeric_limits<double>::quiet_NaN();
  for (const Case& c :
       {Case{"frame_0x0", zeroFrame}, Case{"frame_0x10", zeroWide}, Case{"nan_scale", nanScale}}) {
    SCOPED_TRACE(c.name);
    try {
      (void)RenderBokeh(source.view, destination.view, Blur(5), c.frame);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Empty source frame");
    }
  }
}

TEST(RenderBokeh, EachNonFiniteParameterIsAnError) {
  HostImage source(4, 4, PixelDepth::Float32);
  HostImage destination(4, 4, PixelDepth::Float32);
  destination.FillBytes(0x3f);
  const std::vector<uint8_t> before(
      reinterpret_cast<uint8_t*>(destination.bytes.data()),
      reinterpret_cast<uint8_t*>(destination.bytes.data()) + destination.bytes.size());
  // Member pointers let one loop put each bad value into one field at a time while the rest stay
  // valid. A float parameter added to BokehSettings is not covered until it is listed here.
  float BokehSettings::*fields[] = {
      &BokehSettings::radius,         &BokehSettings::aspect,        &BokehSettings::chromaOffset,
      &BokehSettings::highlightGain,  &BokehSettings::lumaThreshold, &BokehSettings::rotation,
      &BokehSettings::jitter,         &BokehSettings::lumaSoftness,  &BokehSettings::mix,
      &BokehSettings::bladeCurvature, &BokehSettings::irisRotation};
  const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity()};
  for (size_t f = 0; f < std::size(fields); ++f) {
    for (float v : bad) {
      SCOPED_TRACE(testing::Message() << "field " << f << " value " << v);
      BokehSettings s = Blur(3);
      // The check has to come before the path is chosen: a mix of minus infinity, for example,
      // would otherwise count as a mix below zero and quietly take the copy path.
      s.*fields[f] = v;
      try {
        (void)RenderBokeh(source.view, destination.view, s, FrameOf(4, 4));
        ADD_FAILURE() << "no error";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Non-finite effect parameter");
      }
      // The error must be raised before the first write, so the 0x3f fill has to survive byte for
      // byte.
      EXPECT_EQ(0, std::memcmp(before.data(), destination.bytes.data(), before.size()));
    }
  }
}

// Holds only with repeated edges, the default: transparent margin gathered in at the borders would
// darken them. Radius 12 is more than half the height of 20, so the blur reaches past the frame
// from every row.
TEST(RenderBokeh, UniformFrameStaysUniform) {
  const RgbaF colour{0.3f, 0.5f, 0.7f, 1.0f};
  for (float radius : {1.0f, 4.0f, 12.0f}) {
    SCOPED_TRACE(radius);
    HostImage source(24, 20, PixelDepth::Float32);
    source.Fill(colour);
    HostImage destination(24, 20, PixelDepth::Float32);
    ASSERT_TRUE(RenderBokeh(source.view, destination.view, Blur(radius), FrameOf(24, 20)).complete);
    for (int32_t j = 0; j < 20; ++j)
      for (int32_t i = 0; i < 24; ++i) ExpectPixelNear(destination.Get(i, j), colour, 2e-6f);
  }
}

}  // namespace
}  // namespace morix

namespace morix {
namespace {

using test::CountingAbort;
using test::HostImage;

// A source whose pixels differ everywhere, so a misplaced read shows.
HostImage Gradient(int32_t width, int32_t height, PixelDepth depth, int32_t originX = 0,
                   int32_t originY = 0) {
  // The + 1 keeps red and green above zero in the first column and row, and alpha is at least 0.5,
  // so no source pixel can pass for the transparent black expected outside the source. At 140 rows
  // green reaches 140 / 64 = 2.1875, which needs Float32 because WritePixel limits the integer
  // depths to full scale.
  HostImage image(width, height, depth, originX, originY);
  for (int32_t j = 0; j < height; ++j)
    for (int32_t i = 0; i < width; ++i)
      image.Set(i, j, {(i + 1) / 64.0f, (j + 1) / 64.0f, 0.25f, (i + j) % 3 == 0 ? 1.0f : 0.5f});
  return image;
}

// Returns a copy, so a snapshot taken before a render does not change with the image.
std::vector<std::byte> BytesOf(const HostImage& image) {
  return image.bytes;
}

TEST(RenderBokehPaths, CopyWhenMixIsZeroOrThereIsNothingToDo) {
  struct Case {
    const char* name;
    float radius, threshold, mix;
  };
  // The copy is due when the mix is zero or less, whatever the other values, or when radius and
  // threshold are both zero or less. In the second case a partial mix changes nothing, since it
  // would blend the source with itself.
  const Case cases[] = {
      {"mix_zero", 20.0f, 0.5f, 0.0f},
      {"mix_negative", 20.0f, 0.0f, -3.0f},
      {"radius_and_threshold_zero", 0.0f, 0.0f, 1.0f},
      {"radius_zero_half_mix", 0.0f, 0.0f, 0.5f},
      {"radius_negative", -4.0f, -1.0f, 0.7f},
  };
  for (PixelDepth depth : {PixelDepth::Bits8, PixelDepth::Bits16, PixelDepth::Float32}) {
    // The origin (2, 1) puts the 5 x 4 source at layer columns 2 to 6 and rows 1 to 4, inside a
    // destination that is larger on all sides.
    const HostImage source = Gradient(5, 4, depth, 2, 1);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " depth " << static_cast<int>(depth));
      HostImage destination(8, 7, depth, 0, 0);
      destination.FillBytes(0x5a);
      BokehSettings s = Blur(c.radius);
      s.lumaThreshold = c.threshold;
      s.mix = c.mix;
      ASSERT_TRUE(RenderBokeh(source.view, destination.view, s, FrameOf(8, 7)).complete);
      for (int32_t j = 0; j < 7; ++j) {
        for (int32_t i = 0; i < 8; ++i) {
          const bool inSource = i >= 2 && i < 7 && j >= 1 && j < 5;
          // Pixels outside the source must be cleared to transparent black, not left at the 0x5a
          // fill. Get takes buffer coordinates, hence the subtraction of the source's origin.
          EXPECT_EQ(destination.Get(i, j), inSource ? source.Get(i - 2, j - 1) : RgbaF{}) << i << "," << j;
        }
      }
    }
  }
}

TEST(RenderBokehPaths, HighlightOnlyKeepsPixelsAtOrAboveTheThreshold) {
  HostImage source(3, 1, PixelDepth::Float32);
  source.Set(0, 0, {0.5f, 0.5f, 0.5f, 1.0f});        // luma 0.5: kept
  source.Set(1, 0, {0.4f, 0.4f, 0.4f, 1.0f});        // luma 0.4: dropped
  source.Set(2, 0, {0.375f, 0.375f, 0.375f, 0.5f});  // luma 0.75 unpremultiplied: kept
  for (float mix : {1.0f, 0.5f}) {
    SCOPED_TRACE(mix);
    BokehSettings s = Blur(0.0f);
    s.lumaThreshold = 0.5f;
    s.lumaSoftness = 0.0f;
    s.mix = mix;
    s.repeatEdgePixels = false;  // the highlight-only frame never grows
    HostImage destination(3, 1, PixelDepth::Float32);
    ASSERT_TRUE(RenderBokeh(source.view, destination.view, s, FrameOf(3, 1)).complete);
    EXPECT_EQ(destination.Get(0, 0), source.Get(0, 0));
    EXPECT_EQ(destination.Get(2, 0), source.Get(2, 0));
    // A dropped pixel has weight 0, so (p * 0 - p) * mix + p leaves p * (1 - mix): at mix 0.5 the
    // colour 0.4 becomes 0.2 and alpha 1 becomes 0.5. Kept pixels have weight 1 and come out the
    // same at either mix.
    const float keep = 1.0f - mix;
    EXPECT_EQ(destination.Get(1, 0), (RgbaF{0.4f * keep, 0.4f * keep, 0.4f * keep, 1.0f * keep}));
  }
}

TEST(RenderBokehPaths, NullSourceWithTheFullEffectGivesTransparentBlack) {
  for (bool repeat : {true, false}) {
    HostImage destination(9, 6, PixelDepth::Bits16, -3, -2);
    destination.FillBytes(0x33);
    // The source has a size but null data. Unlike a null destination this is not a no-op: each
    // read gives transparent black, so the 0x33 fill must be replaced by zeros both inside and
    // outside the 4 x 3 layer.
    ImageView source{};
    source.width = 4;
    source.height = 3;
    BokehSettings s = Blur(3.0f);
    s.repeatEdgePixels = repeat;
    s.mix = 0.5f;
    ASSERT_TRUE(RenderBokeh(source, destination.view, s, FrameOf(4, 3)).complete);
    for (std::byte b : destination.bytes) ASSERT_EQ(std::to_integer<int>(b), 0);
  }
}

// A source buffer far larger than the source rectangle, all white: the working image then reads white over
// the whole working rectangle, so the lit part of the destination shows the working rectangle exactly.
TEST(RenderBokehPaths, WorkingRectangleIsTheSourceRectGrownByTheKernelMargin) {
  const IntRect sourceRect{40, 30, 52, 38};
  HostImage source(120, 100, PixelDepth::Float32);
  source.Fill({1, 1, 1, 1});
  for (bool repeat : {true, false}) {
    SCOPED_TRACE(repeat);
    BokehSettings s = Blur(6.0f);
    s.aspect = 1.5f;
    s.chromaOffset = 10.0f;
    s.repeatEdgePixels = repeat;
    SourceFrame frame = FrameOf(120, 100);
    frame.sourceRect = sourceRect;
    // The expected rectangle comes from the same function that callers use to size their buffers,
    // so this checks that the render agrees with it, not that the margin itself is right.
    const IntRect expected = ExpandForKernel(sourceRect, s, frame);
    if (!repeat) {
      // Guards against an empty check: without a real margin the spill case would look the same as
      // the repeated-edge case.
      ASSERT_GT(sourceRect.left - expected.left, 5);
      ASSERT_GT(sourceRect.top - expected.top, 5);
    }
    HostImage destination(120, 100, PixelDepth::Float32);
    ASSERT_TRUE(RenderBokeh(source.view, destination.view, s, frame).complete);
    for (int32_t y = 0; y < 100; ++y) {
      for (int32_t x = 0; x < 120; ++x) {
        const bool inside =
            x >= expected.left && x < expected.right && y >= expected.top && y < expected.bottom;
        const RgbaF p = destination.Get(x, y);
        if (inside) {
          ASSERT_NEAR(p.a, 1.0f, 1e-5f) << x << "," << y;
          ASSERT_NEAR(p.g, 1.0f, 1e-5f) << x << "," << y;
        } else {
          ASSERT_EQ(p, RgbaF{}) << x << "," << y;
        }
      }
    }
  }
}

TEST(RenderBokehPaths, LightSpillsIntoTheMarginOnlyWhenEdgesAreNotRepeated) {
  // An opaque white layer: with repeated edges nothing lies outside it; otherwise its light fades out into
  // the margin, and its own edge darkens as transparent margin is gathered in.
  HostImage source(10, 8, PixelDepth::Float32);
  source.Fill({1, 1, 1, 1});
  for (bool repeat : {true, false}) {
    SCOPED_TRACE(repeat);
    BokehSettings s = Blur(4.0f);
    s.repeatEdgePixels = repeat;
    const SourceFrame frame = FrameOf(10, 8);
    // The destination covers exactly the working rectangle and takes its origin from it, so the
    // whole spill is visible, including the far corner of the margin.
    const IntRect extent = ExpandForKernel({0, 0, 10, 8}, s, frame);
    HostImage destination(extent.right - extent.left, extent.bottom - extent.top, PixelDepth::Float32,
                          extent.left, extent.top);
    ASSERT_TRUE(RenderBokeh(source.view, destination.view, s, frame).complete);
    // Buffer position of layer point (0, 0). If the extent started at -6, the layer's first column
    // would be buffer column 6.
    const int32_t ox = -extent.left;
    const int32_t oy = -extent.top;
    if (repeat) {
      EXPECT_EQ(ox, 0);
      EXPECT_NEAR(destination.Get(0, 0).a, 1.0f, 1e-6f);
      continue;
    }
    EXPECT_GT(destination.Get(ox - 2, oy + 4).a, 0.05f);  // spill two pixels left of the layer
    // From outside a straight edge, less than half of the kernel's area falls on the white layer,
    // so the spill stays under 0.5.
    EXPECT_LT(destination.Get(ox - 2, oy + 4).a, 0.5f);
    EXPECT_LT(destination.Get(ox, oy + 4).a, 0.95f);  // the layer's own edge is no longer fully opaque
    // Layer point (5, 4) is in the middle of the 10 x 8 layer, about one radius from its nearest
    // edges, so it gathers almost nothing but white.
    EXPECT_GT(destination.Get(ox + 5, oy + 4).a, 0.9f);
    EXPECT_EQ(destination.Get(0, 0), RgbaF{});  // the margin's far corner: out of reach
  }
}

// Exact equality needs two things: repeated renders give identical floats, and the mix is applied
// last, to the finished effect. The first render uses the default full mix, so it supplies the
// unblended effect; Float32 keeps rounding to integer steps out of the comparison.
TEST(RenderBokehPaths, MixBlendsTheEffectOverTheSource) {
  const HostImage source = Gradient(12, 10, PixelDepth::Float32);
  BokehSettings s = Blur(3.0f);
  HostImage full(12, 10, PixelDepth::Float32);
  ASSERT_TRUE(RenderBokeh(source.view, full.view, s, FrameOf(12, 10)).complete);
  s.mix = 0.25f;
  HostImage quarter(12, 10, PixelDepth::Float32);
  ASSERT_TRUE(RenderBokeh(source.view, quarter.view, s, FrameOf(12, 10)).complete);
  for (int32_t j = 0; j < 10; ++j) {
    for (int32_t i = 0; i < 12; ++i) {
      const RgbaF b = full.Get(i, j);
      const RgbaF src = source.Get(i, j);
      const RgbaF got = quarter.Get(i, j);
      EXPECT_EQ(got.r, (b.r - src.r) * 0.25f + src.r);
      EXPECT_EQ(got.a, (b.a - src.a) * 0.25f + src.a);
    }
  }
}

TEST(RenderBokehPaths, SourceRectFallsBackToTheScaledFrame) {
  // Frame 7 x 5 at scale 0.5: the working area is ceil(3.5) x ceil(2.5) = 4 x 3, so with repeated edges the
  // destination is lit exactly there.
  HostImage source(10, 10, PixelDepth::Float32);
  source.Fill({0.5f, 0.5f, 0.5f, 1});
  SourceFrame frame = FrameOf(7, 5);
  frame.scaleX = 0.5;
  frame.scaleY = 0.5;
  const LayerRect scaled = ScaledFrameRect(7, 5, 0.5, 0.5);
  EXPECT_EQ(scaled.right, 4);
  EXPECT_EQ(scaled.bottom, 3);
  HostImage destination(10, 10, PixelDepth::Float32);
  ASSERT_TRUE(RenderBokeh(source.view, destination.view, Blur(2.0f), frame).complete);
  // The source is lit over all 10 x 10 pixels, so darkness beyond column 3 and row 2 shows that
  // the frame, not the buffer's size, bounds the working area.
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x)
      EXPECT_EQ(destination.Get(x, y).a > 0.0f, x < 4 && y < 3) << x << "," << y;
}

TEST(RenderBokehAbort, StopBeforeAnyWorkLeavesTheDestinationAlone) {
  const HostImage source = Gradient(6, 6, PixelDepth::Bits8);
  for (float radius : {0.0f, 5.0f}) {
    HostImage destination(6, 6, PixelDepth::Bits8);
    destination.FillBytes(0x21);
    const auto before = BytesOf(destination);
    // The argument is the number of the query that is answered with a stop; without one, as in the
    // counting run further down, the object only counts.
    CountingAbort abort{1};
    SourceFrame frame = FrameOf(6, 6);
    abort.Attach(frame);
    BokehSettings s = Blur(radius);
    s.radius = std::numeric_limits<float>::quiet_NaN();  // the stop comes before the parameter check
    const RenderResult stopped = RenderBokeh(source.view, destination.view, s, frame);
    // An early stop is reported through the result, not by an exception, and no backend is named
    // because nothing was rendered.
    EXPECT_FALSE(stopped.complete);
    EXPECT_EQ(stopped.backend, RenderBackend::None);
    EXPECT_EQ(abort.calls, 1);
    EXPECT_EQ(BytesOf(destination), before);
  }
}

TEST(RenderBokehAbort, StopsAtEveryPointOfEachKindOfWork) {
  const HostImage source = Gradient(7, 140, PixelDepth::Float32);
  struct Case {
    const char* name;
    float radius, threshold;
    bool repeatEdges;
    int queries;  // before the work, the bokeh passes' own, after the output
  };
  // Each sum is one query before the work, the passes' own in brackets, and one after the output.
  // A threshold adds one to the second term in the brackets, and the third term is the number of
  // gather blocks, so the full effect makes 10 queries, and 11 with either a threshold or a third
  // block. A change to the passes, the block height or the kernel margin can change these sums.
  const Case cases[] = {
      {"copy", 0.0f, 0.0f, true, 2},
      {"highlight_only", 0.0f, 0.5f, true, 2},
      {"full_effect", 3.0f, 0.0f, true, 1 + (1 + 2 + 2 + 2 + 1) + 1},  // 140 rows: two gather blocks
      {"full_effect_threshold", 3.0f, 0.5f, true, 1 + (1 + 3 + 2 + 2 + 1) + 1},
      // The kernel's margin grows the 140 rows past 256: three gather blocks.
      {"spill_grows_the_working_height", 60.0f, 0.0f, false, 1 + (1 + 2 + 3 + 2 + 1) + 1},
  };
  for (const Case& c : cases) {
    BokehSettings s = Blur(c.radius);
    s.lumaThreshold = c.threshold;
    s.repeatEdgePixels = c.repeatEdges;
    HostImage complete(7, 140, PixelDepth::Float32);
    {
      // A run that is never stopped gives the true number of queries and also the finished image
      // that the last stop is compared with.
      CountingAbort counter;
      SourceFrame frame = FrameOf(7, 140);
      counter.Attach(frame);
      ASSERT_TRUE(RenderBokeh(source.view, complete.view, s, frame).complete);
      ASSERT_EQ(counter.calls, c.queries) << c.name;
      // What progress displays are told to expect.
      EXPECT_EQ(AbortQueriesOfRender(s, frame), c.queries) << c.name;
    }
    for (int stopAt = 1; stopAt <= c.queries; ++stopAt) {
      SCOPED_TRACE(testing::Message() << c.name << " stop at query " << stopAt);
      HostImage destination(7, 140, PixelDepth::Float32);
      destination.FillBytes(0x42);
      const auto before = BytesOf(destination);
      CountingAbort abort{stopAt};
      SourceFrame frame = FrameOf(7, 140);
      abort.Attach(frame);
      // A stop at the last query still reports an incomplete render although the output has been
      // written, so an incomplete result does not by itself mean an untouched destination.
      EXPECT_FALSE(RenderBokeh(source.view, destination.view, s, frame).complete);
      // After the first stop no further query may be made, so the count ends exactly at stopAt.
      EXPECT_EQ(abort.calls, stopAt);
      // Only the last query comes after the output pass: the destination is then complete.
      EXPECT_EQ(BytesOf(destination), stopAt == c.queries ? BytesOf(complete) : before);
    }
  }
}

TEST(RenderBokehDepths, UniformFramesKeepTheirBytesInEveryDepth) {
  for (PixelDepth depth : {PixelDepth::Bits8, PixelDepth::Bits16, PixelDepth::Float32}) {
    SCOPED_TRACE(static_cast<int>(depth));
    HostImage source(20, 16, depth);
    source.Fill({0.2f, 0.6f, 0.4f, 0.8f});
    HostImage destination(20, 16, depth);
    BokehSettings s = Blur(5.0f);
    // The gain raises the boost of bright pixels. A uniform frame comes back unchanged only if the
    // gathered colour is divided by the same boosted weights, so a mismatch between the two would
    // show here.
    s.highlightGain = 3.0f;
    ASSERT_TRUE(RenderBokeh(source.view, destination.view, s, FrameOf(20, 16)).complete);
    // Half a quantisation step is 1/510 in 8 bits and 1/65536, about 1.5e-5, in 16 bits. Both
    // exceed the 3e-6 allowed for float, so the integer depths can be compared byte for byte.
    if (depth == PixelDepth::Float32) {
      for (int32_t j = 0; j < 16; ++j)
        for (int32_t i = 0; i < 20; ++i) ExpectPixelNear(destination.Get(i, j), source.Get(i, j), 3e-6f);
    } else {
      EXPECT_EQ(destination.bytes, source.bytes);  // the drift is far below one quantisation step
    }
  }
}

}  // namespace
}  // namespace morix
