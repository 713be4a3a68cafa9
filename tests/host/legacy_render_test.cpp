// The older protocol: FRAME_SETUP announces the output's extent, RENDER fills it from the parameter array,
// with 8- and 16-bit buffers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "engine/api/render_bokeh.h"
#include "tests/host/test_support.h"

namespace morix::testhost {
namespace {

using ::testing::IsEmpty;

// These tests drive the plug-in through FRAME_SETUP and RENDER and compare its answers with
// extents worked out by hand and with pixels from a direct RenderBokeh call. The size and origin
// that FrameSetup returns decide the output buffer and the frame values that the following Render
// gets, so the two calls run in that order. Parameters are set on the fixture's host by their
// index in the declared table, not by their saved id.
class LegacyRender : public HostTest {};

struct ExtentCase {
  const char* name;
  std::function<void(TestHost&)> set;
  A_long width, height, originX, originY;
};

// Margins from the kernel: radius 50 without chroma offset reaches 63 pixels at full resolution, 34 at half
// resolution; aspect 2 with chroma offset 20 at radius 100 reaches 96 across and 321 down.
TEST_F(LegacyRender, FrameSetupAnnouncesTheGrownOutput) {
  // Clears Repeat Edge Pixels (index 5), without which the output would keep the input's size, as
  // the edges_repeated case shows.
  const auto spill = [](double radius, double chroma) {
    return [radius, chroma](TestHost& h) {
      h.SetCheckbox(5, 0);
      h.SetFloat(6, radius);
      h.SetFloat(8, chroma);
    };
  };
  // Each grown size is the 16 by 12 input plus the margin on both sides, and the origin is one
  // margin: for radius 50, 16 + 2 * 63 = 142 across with origin 63.
  const ExtentCase cases[] = {
      {"edges_repeated", [](TestHost&) {}, 16, 12, 0, 0},
      {"no_mix",
       [&](TestHost& h) {
         spill(50, 0)(h);
         h.SetFloat(14, 0);
       },
       16, 12, 0, 0},
      {"no_radius", spill(0, 0), 16, 12, 0, 0},
      {"radius_50", spill(50, 0), 16 + 126, 12 + 126, 63, 63},
      {"radius_50_half_resolution",
       [&](TestHost& h) {
         spill(50, 0)(h);
         h.frame.downsampleX = {1, 2};
         h.frame.downsampleY = {1, 2};
       },
       16 + 68, 12 + 68, 34, 34},
      {"pixel_aspect_2",
       [&](TestHost& h) {
         spill(50, 0)(h);
         // Pixels twice as wide as they are tall shorten the reach across only: 34 columns, but
         // still 63 rows.
         h.frame.pixelAspect = {2, 1};
       },
       16 + 68, 12 + 126, 34, 63},
      {"aspect_2_chroma_20",
       [&](TestHost& h) {
         spill(100, 20)(h);
         h.SetFloat(7, 2);
       },
       16 + 192, 12 + 642, 96, 321},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Setting up again restores the defaults, so one case's values do not leak into the next: a
    // mix of 0 left over from no_mix would keep radius_50 from growing.
    ASSERT_EQ(host.ParamsSetup().err, PF_Err_NONE);
    host.frame = FrameInfo{};
    c.set(host);
    PixelBuffer input(16, 12, Depth::Bits8);
    const CommandResult r = host.FrameSetup(input);
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(r.out.width, c.width);
    EXPECT_EQ(r.out.height, c.height);
    EXPECT_EQ(r.out.origin.h, c.originX);
    EXPECT_EQ(r.out.origin.v, c.originY);
    EXPECT_THAT(r.calls, IsEmpty()) << "the array's values are read, nothing is checked out";
  }
}

// The settings the parameters below stand for, written out by hand.
BokehSettings SpillingSettings() {
  BokehSettings s;
  s.radius = 3.0f;
  s.highlightGain = 2.0f;
  // The slider's default of 10 percent, which SetSpillingParams leaves alone.
  s.lumaSoftness = 10.0f * 0.01f;
  s.mix = 0.75f;
  s.repeatEdgePixels = false;
  return s;
}

void SetSpillingParams(TestHost& host) {
  host.SetFloat(6, 3);
  host.SetFloat(9, 2);
  host.SetFloat(14, 75);
  host.SetCheckbox(5, 0);
}

TEST_F(LegacyRender, RendersTheFrameThatTheEngineRendersFromTheSameBuffers) {
  SetSpillingParams(host);
  for (const Depth depth : {Depth::Bits8, Depth::Bits16}) {
    SCOPED_TRACE(static_cast<int>(depth));
    PixelBuffer input(16, 12, depth, 0, 0, 12);
    input.FillPattern(3);
    const CommandResult setup = host.FrameSetup(input);
    ASSERT_EQ(setup.err, PF_Err_NONE);
    // Render takes the origin from the frame, so the announced one has to be carried over before
    // the call.
    host.frame.outputOriginX = setup.out.origin.h;
    host.frame.outputOriginY = setup.out.origin.v;
    PixelBuffer output(setup.out.width, setup.out.height, depth, 0, 0, 20);
    const CommandResult r = host.Render(input, &output);
    ASSERT_EQ(r.err, PF_Err_NONE);
    // The map layer is checked out to see whether one is chosen ("None" here).
    EXPECT_THAT(r.calls, ::testing::ElementsAre("checkout_param(21)", "checkin_param(21)"));
    EXPECT_TRUE(output.OutsideIntact());

    // The input's corner is (0, 0) here, so the grown output begins at the negated origin.
    PixelBuffer expected(setup.out.width, setup.out.height, depth, -setup.out.origin.h, -setup.out.origin.v);
    SourceFrame frame;
    frame.frameWidth = 16;
    frame.frameHeight = 12;
    frame.sourceRect = {0, 0, 16, 12};
    ASSERT_TRUE(RenderBokeh(ViewOf(input), ViewOf(expected), SpillingSettings(), frame).complete);
    EXPECT_TRUE(output.SamePixels(expected));
    // A comparison with a fresh buffer, because two blank images would also match each other.
    EXPECT_FALSE(output.SamePixels(PixelBuffer(output.Width(), output.Height(), depth)))
        << "nothing rendered";
  }
}

TEST_F(LegacyRender, AStoppedRenderAnswersCancel) {
  PixelBuffer input(16, 12, Depth::Bits8);
  input.FillPattern(4);
  PixelBuffer output(16, 12, Depth::Bits8);
  // The same seed as `before` and a different one from the input, so a copied or rendered pixel
  // would show.
  output.FillPattern(5);
  PixelBuffer before(16, 12, Depth::Bits8);
  before.FillPattern(5);
  host.AbortAfterPolls(0);
  const CommandResult r = host.Render(input, &output);
  EXPECT_EQ(r.err, PF_Interrupt_CANCEL);
  EXPECT_TRUE(Untouched(r.out));
  EXPECT_TRUE(output.SamePixels(before)) << "a render stopped before it began wrote pixels";
}

TEST_F(LegacyRender, ANullOutputIsAnAbsentBuffer) {
  PixelBuffer input(16, 12, Depth::Bits16);
  input.FillPattern(6);
  EXPECT_EQ(host.Render(input, nullptr).err, PF_Err_NONE);
}

}  // namespace
}  // namespace morix::testhost
