#include "engine/pipeline/cpu_pass_sequence.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/kernel/bokeh_kernel.h"
#include "engine/kernel/highlight.h"
#include "tests/engine/test_images.h"
#include "tests/engine/test_kernels.h"

namespace morix {
namespace {

using test::CountingAbort;
using test::MakeFlat;

MorixConstants KernelFor(float radius, float threshold = 0.0f, float gain = 0.0f) {
  return test::KernelFor({.radius = radius, .highlightGain = gain, .lumaThreshold = threshold, .quality = 0});
}

// An output image that a stopped run must leave alone.
WorkImage Sentinel() {
  return MakeFlat(2, 3, {7, 7, 7, 7});
}

void ExpectSentinel(const WorkImage& output) {
  EXPECT_EQ(output.width, 2);
  EXPECT_EQ(output.height, 3);
  for (const RgbaF& p : output.pixels) EXPECT_EQ(p, (RgbaF{7, 7, 7, 7}));
}

TEST(RunCpuBokeh, OnePixelImageGivesItsPixelBack) {
  for (float radius : {0.0f, 3.0f, 40.0f}) {
    SCOPED_TRACE(radius);
    WorkImage output;
    const RgbaF pixel{0.2f, 0.45f, 0.7f, 0.9f};
    ASSERT_TRUE(RunCpuBokeh(MakeFlat(1, 1, pixel), output, KernelFor(radius, 0.0f, 2.0f), SourceFrame{}));
    ASSERT_EQ(output.pixels.size(), 1u);
    EXPECT_NEAR(output.pixels[0].r, pixel.r, 1e-6f);
    EXPECT_NEAR(output.pixels[0].g, pixel.g, 1e-6f);
    EXPECT_NEAR(output.pixels[0].b, pixel.b, 1e-6f);
    EXPECT_NEAR(output.pixels[0].a, pixel.a, 1e-6f);
    WorkImage clear;
    ASSERT_TRUE(
        RunCpuBokeh(MakeFlat(1, 1, {0.5f, 0.5f, 0.5f, 0.0f}), clear, KernelFor(radius), SourceFrame{}));
    EXPECT_EQ(clear.pixels[0], RgbaF{});
  }
}

TEST(RunCpuBokeh, UniformImageStaysUniformOrIsMaskedByItsHighlightWeight) {
  const RgbaF pixel{0.5f, 0.56f, 0.6f, 1.0f};  // luma 0.55: halfway up the ramp
  for (float radius : {1.0f, 5.0f, 17.0f}) {
    for (float threshold : {0.0f, 0.5f}) {
      SCOPED_TRACE(testing::Message() << "radius " << radius << " threshold " << threshold);
      const MorixConstants k = KernelFor(radius, threshold, 1.0f);
      const float h = HighlightWeight(pixel, k);
      if (threshold > 0.0f) {
        ASSERT_TRUE(h > 0.1f && h < 0.9f);  // a soft weight, not a trivial 0 or 1
      }
      WorkImage output;
      ASSERT_TRUE(RunCpuBokeh(MakeFlat(19, 11, pixel), output, k, SourceFrame{}));
      for (const RgbaF& p : output.pixels) {
        // Float sums over up to 108 taps and 2 x 3 blurs: a few ulps of drift per pass.
        EXPECT_NEAR(p.r, pixel.r * h, 3e-6f);
        EXPECT_NEAR(p.g, pixel.g * h, 3e-6f);
        EXPECT_NEAR(p.b, pixel.b * h, 3e-6f);
        EXPECT_NEAR(p.a, pixel.a * h, 3e-6f);
      }
    }
  }
}

TEST(RunCpuBokeh, ImageWithoutPixelsGivesAnEmptyImageOfItsSize) {
  for (auto [w, h] : {std::pair{0, 5}, std::pair{4, 0}, std::pair{0, 0}}) {
    WorkImage output = Sentinel();
    EXPECT_TRUE(RunCpuBokeh(WorkImage(w, h), output, KernelFor(5, 0.5f), SourceFrame{}));
    EXPECT_EQ(output.width, w);
    EXPECT_EQ(output.height, h);
    EXPECT_TRUE(output.pixels.empty());
  }
}

// Abort queries of one run: before the prefilter, before each pre-blurred plane (two, or three with a
// threshold), before each block of 128 gather rows, before each post-blur pass and once at the end.
int ExpectedAbortQueries(int32_t height, bool threshold) {
  return 1 + (threshold ? 3 : 2) + (height + 127) / 128 + 2 + 1;
}

TEST(RunCpuBokeh, GatherRunsInBlocksOf128RowsWithAnAbortQueryBeforeEach) {
  struct Case {
    int32_t height;
    int blocks;
  };
  for (const Case& c : {Case{1, 1}, Case{128, 1}, Case{129, 2}, Case{300, 3}}) {
    SCOPED_TRACE(c.height);
    CountingAbort abort;
    SourceFrame frame;
    abort.Attach(frame);
    WorkImage output;
    ASSERT_TRUE(RunCpuBokeh(MakeFlat(3, c.height, {0.5f, 0.5f, 0.5f, 1}), output, KernelFor(2), frame));
    EXPECT_EQ(abort.calls, 1 + 2 + c.blocks + 2 + 1);
    EXPECT_EQ(abort.calls, ExpectedAbortQueries(c.height, false));
  }
}

// Without an abort query the prefilter's bands and the gather run as one part each, which must not change a
// bit: noise over several blocks of rows and a partial last one, plain and masked.
TEST(RunCpuBokeh, AFrameWithoutAnAbortQueryGivesTheQueriedFramesBits) {
  for (const float threshold : {0.0f, 0.4f}) {
    SCOPED_TRACE(threshold);
    const MorixConstants k = KernelFor(6, threshold, 3.0f);
    CountingAbort abort;
    SourceFrame queried;
    abort.Attach(queried);
    WorkImage withQuery;
    WorkImage withoutQuery;
    ASSERT_TRUE(RunCpuBokeh(test::MakeNoise(150, 300, 11u, 3.0f), withQuery, k, queried));
    ASSERT_TRUE(RunCpuBokeh(test::MakeNoise(150, 300, 11u, 3.0f), withoutQuery, k, SourceFrame{}));
    EXPECT_EQ(abort.calls, ExpectedAbortQueries(300, threshold > 0.0f));
    ASSERT_EQ(withQuery.pixels.size(), withoutQuery.pixels.size());
    EXPECT_TRUE(withQuery.pixels == withoutQuery.pixels);
  }
}

TEST(RunCpuBokeh, StopsAtEveryAbortPoint) {
  const WorkImage input = test::MakeNoise(5, 300, 11);
  for (bool threshold : {false, true}) {
    const MorixConstants k = KernelFor(3, threshold ? 0.3f : 0.0f, 1.0f);
    WorkImage reference;
    {
      WorkImage copy(5, 300);
      copy.pixels = input.pixels;
      ASSERT_TRUE(RunCpuBokeh(std::move(copy), reference, k, SourceFrame{}));
    }
    const int points = ExpectedAbortQueries(300, threshold);
    for (int stopAt = 1; stopAt <= points; ++stopAt) {
      SCOPED_TRACE(testing::Message() << "threshold " << threshold << " stop at query " << stopAt);
      CountingAbort abort{stopAt};
      SourceFrame frame;
      abort.Attach(frame);
      WorkImage copy(5, 300);
      copy.pixels = input.pixels;
      WorkImage output = Sentinel();
      EXPECT_FALSE(RunCpuBokeh(std::move(copy), output, k, frame));
      EXPECT_EQ(abort.calls, stopAt);  // nothing asked after the stop
      if (stopAt < points) {
        ExpectSentinel(output);
      } else {
        EXPECT_EQ(output.pixels, reference.pixels);  // the final query: the output is already complete
      }
    }
  }
}

}  // namespace
}  // namespace morix
