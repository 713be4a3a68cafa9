#include "render_bokeh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "bokeh_kernel.h"
#include "float_bits.h"
#include "gpu_backend.h"
#include "test_images.h"

namespace morix {
namespace {

using test::CountingAbort;
using test::HostImage;

SourceFrame FrameOf(int32_t width, int32_t height) {
  SourceFrame frame;
  frame.frameWidth = width;
  frame.frameHeight = height;
  return frame;
}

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
  EXPECT_TRUE(RenderBokeh(source.view, none, Blur(5), frame));
  HostImage zero(0, 3, PixelDepth::Float32);
  zero.view.data = source.view.data;
  EXPECT_TRUE(RenderBokeh(source.view, zero.view, Blur(5), frame));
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
  nanScale.scaleX = std::numeric_limits<double>::quiet_NaN();
  for (const Case& c :
       {Case{"frame_0x0", zeroFrame}, Case{"frame_0x10", zeroWide}, Case{"nan_scale", nanScale}}) {
    SCOPED_TRACE(c.name);
    try {
      RenderBokeh(source.view, destination.view, Blur(5), c.frame);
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
  float BokehSettings::*fields[] = {
      &BokehSettings::radius,        &BokehSettings::aspect,        &BokehSettings::chromaOffset,
      &BokehSettings::highlightGain, &BokehSettings::lumaThreshold, &BokehSettings::rotation,
      &BokehSettings::jitter,        &BokehSettings::lumaSoftness,  &BokehSettings::mix};
  const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity()};
  for (size_t f = 0; f < std::size(fields); ++f) {
    for (float v : bad) {
      SCOPED_TRACE(testing::Message() << "field " << f << " value " << v);
      BokehSettings s = Blur(3);
      s.*fields[f] = v;
      try {
        RenderBokeh(source.view, destination.view, s, FrameOf(4, 4));
        ADD_FAILURE() << "no error";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Non-finite effect parameter");
      }
      EXPECT_EQ(0, std::memcmp(before.data(), destination.bytes.data(), before.size()));
    }
  }
}

TEST(RenderBokeh, UniformFrameStaysUniform) {
  const RgbaF colour{0.3f, 0.5f, 0.7f, 1.0f};
  for (float radius : {1.0f, 4.0f, 12.0f}) {
    SCOPED_TRACE(radius);
    HostImage source(24, 20, PixelDepth::Float32);
    source.Fill(colour);
    HostImage destination(24, 20, PixelDepth::Float32);
    ASSERT_TRUE(RenderBokeh(source.view, destination.view, Blur(radius), FrameOf(24, 20)));
    for (int32_t j = 0; j < 20; ++j)
      for (int32_t i = 0; i < 24; ++i) ExpectPixelNear(destination.Get(i, j), colour, 2e-6f);
  }
}

}  // namespace
}  // namespace morix
