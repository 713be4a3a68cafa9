// The smart protocol: SMART_PRE_RENDER's two input checkouts and the output extent it announces, and
// SMART_RENDER with 8-, 16- and 32-bit buffers, its check-in on every path, and renders on several threads.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "engine/api/render_bokeh.h"
#include "tests/host/test_support.h"

namespace morix::testhost {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Drives the two smart rendering calls against a test host and checks what they ask of it and what
// they hand back. The pre-render tests set parameters, the frame and the input layer, then compare
// the announced rectangles and the source region checked out. The render tests pass a pre-render
// result on to SmartRender, with buffers sized from that result's rectangles, and compare the
// pixels with a direct RenderBokeh call on the same input. Pre-render has to come first, because
// the settings and source region used for rendering are the ones stored in its data.
constexpr std::array<A_long, 4> kNone{0, 0, 0, 0};

class SmartPreRender : public HostTest {
 protected:
  // Radius 50 without chroma offset and with spill: the kernel reaches 63 pixels at full resolution.
  void Spill() {
    host.SetCheckbox(5, 0);
    host.SetFloat(6, 50);
    host.SetFloat(8, 0);
  }
};

TEST_F(SmartPreRender, ChecksTheInputOutTwiceAndGrowsTheResultByTheKernelsReach) {
  Spill();
  // The request is exactly the frame grown by 63 on each side, so the request cuts nothing off and
  // both rectangles come out the same: 0 - 63 = -63, 16 + 63 = 79, 12 + 63 = 75.
  const PreRenderResult r = host.SmartPreRender({-63, -63, 16 + 63, 12 + 63}, Depth::Bits16);
  ASSERT_EQ(r.err, PF_Err_NONE);
  // Fifteen parameters, each checked out and in; the layer checkouts start only after them.
  const auto paramCalls = static_cast<size_t>(30);
  ASSERT_EQ(r.calls.size(), paramCalls + 3);
  // The first input checkout asks for an empty rectangle and serves to learn the layer's extent;
  // the second, with id 0, asks for the region the render will read.
  EXPECT_EQ(r.calls[paramCalls], "checkout_layer(0,id=1,rect=0,0,0,0,mask=15,preserve=0)");
  EXPECT_EQ(r.calls[paramCalls + 1], "checkout_layer(0,id=0,rect=0,0,16,12,mask=15,preserve=0)");
  EXPECT_EQ(r.calls[paramCalls + 2], "checkout_layer(21,id=2,rect=0,0,0,0,mask=15,preserve=0)");
  EXPECT_EQ(Edges(r.output.max_result_rect), (std::array<A_long, 4>{-63, -63, 79, 75}));
  EXPECT_EQ(Edges(r.output.result_rect), (std::array<A_long, 4>{-63, -63, 79, 75}));
  ASSERT_NE(r.data, nullptr);
  EXPECT_NE(r.output.delete_pre_render_data_func, nullptr);
  const PreRenderData& p = FrozenData(r);
  EXPECT_EQ(p.sourceWidth, 16);
  EXPECT_EQ(p.sourceHeight, 12);
  EXPECT_EQ(p.sourceRect, (IntRect{0, 0, 16, 12}));
  EXPECT_TRUE(Untouched(r.out)) << "no output flags are set";
}

TEST_F(SmartPreRender, WithoutSpillTheResultIsTheSourceRegion) {
  // Returns its argument unchanged; it only gives the lambdas a common std::function type.
  const auto noSpill = [](std::function<void(TestHost&)> f) { return f; };
  const struct {
    const char* name;
    std::function<void(TestHost&)> set;
  } cases[] = {
      {"edges_repeated", noSpill([](TestHost&) {})},
      {"no_mix", noSpill([](TestHost& h) {
         h.SetCheckbox(5, 0);
         h.SetFloat(14, 0);
       })},
      {"no_radius", noSpill([](TestHost& h) {
         h.SetCheckbox(5, 0);
         h.SetFloat(6, 0);
       })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(host.ParamsSetup().err, PF_Err_NONE);
    c.set(host);
    // Reaches past the frame on all four sides, so a result that had grown would show up in both
    // rectangles.
    const PreRenderResult r = host.SmartPreRender({-10, -10, 40, 40}, Depth::Bits8);
    ASSERT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(Edges(r.output.max_result_rect), (std::array<A_long, 4>{0, 0, 16, 12}));
    EXPECT_EQ(Edges(r.output.result_rect), (std::array<A_long, 4>{0, 0, 16, 12}));
  }
}

TEST_F(SmartPreRender, ResultRectIsTheRequestWithinTheGrownExtent) {
  Spill();  // E = {-63, -63, 79, 75}
  const struct {
    const char* name;
    PF_LRect request;
    std::array<A_long, 4> result;
  } cases[] = {
      {"inside", {0, 0, 8, 8}, {0, 0, 8, 8}},
      {"overlapping", {-100, 10, 20, 200}, {-63, 10, 20, 75}},
      {"wholly_left", {-200, 0, -100, 10}, kNone},
      {"wholly_below", {0, 100, 10, 120}, kNone},
      {"touching_the_left_edge", {-80, 0, -63, 10}, {-63, 0, -63, 10}},
      {"touching_the_bottom_edge", {0, 75, 10, 90}, {0, 75, 10, 75}},
      {"empty_request", {0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PreRenderResult r = host.SmartPreRender(c.request, Depth::Bits8);
    ASSERT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(Edges(r.output.max_result_rect), (std::array<A_long, 4>{-63, -63, 79, 75}));
    EXPECT_EQ(Edges(r.output.result_rect), c.result);
  }
}

TEST_F(SmartPreRender, TheInputsOwnExtentWidensTheSourceRegion) {
  host.SetCheckbox(5, 0);
  host.SetFloat(6, 0.49);  // the smallest reach: 3 pixels
  const struct {
    const char* name;
    std::function<void(TestHost&)> set;
    std::array<A_long, 4> source;
  } cases[] = {
      {"beyond_every_edge",
       [](TestHost& h) {
         h.inputLayer.hasMaxResultRect = true;
         h.inputLayer.maxResultRect = {-5, -4, 20, 14};
       },
       {-5, -4, 20, 14}},
      {"beyond_the_right_only",
       [](TestHost& h) {
         h.inputLayer.hasMaxResultRect = true;
         h.inputLayer.maxResultRect = {2, 2, 30, 10};
       },
       {0, 0, 30, 12}},
      {"an_empty_extent_means_the_frame",
       [](TestHost& h) {
         h.inputLayer.hasMaxResultRect = true;
         h.inputLayer.maxResultRect = {5, 5, 5, 9};
       },
       {0, 0, 16, 12}},
      {"reference_size_from_the_input",
       [](TestHost& h) {
         h.inputLayer.refWidth = 40;
         h.inputLayer.refHeight = 30;
         h.inputLayer.hasMaxResultRect = true;
         h.inputLayer.maxResultRect = {0, 0, 0, 0};
       },
       {0, 0, 40, 30}},
      {"unknown_reference_width_keeps_the_layers",
       [](TestHost& h) {
         h.inputLayer.refWidth = 0;
         h.inputLayer.refHeight = 30;
         h.inputLayer.hasMaxResultRect = true;
         h.inputLayer.maxResultRect = {0, 0, 0, 0};
       },
       {0, 0, 16, 12}},
      {"half_resolution_rounds_up",
       [](TestHost& h) {
         h.frame.width = 15;
         h.frame.height = 11;
         h.frame.downsampleX = {1, 2};
         h.frame.downsampleY = {1, 2};
         h.inputLayer.hasMaxResultRect = true;
         h.inputLayer.maxResultRect = {0, 0, 0, 0};
       },
       {0, 0, 8, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both structs go back to their defaults, since each case changes only some fields and would
    // otherwise inherit the rest from the case before.
    host.frame = FrameInfo{};
    host.inputLayer = InputLayerInfo{};
    c.set(host);
    // Wide enough to contain each grown extent in the table, so the request does not limit the
    // region under test.
    const PreRenderResult r = host.SmartPreRender({-1000, -1000, 1000, 1000}, Depth::Bits8);
    ASSERT_EQ(r.err, PF_Err_NONE);
    ASSERT_EQ(r.requests.size(), 3u);
    // Index 1 is the second input checkout; index 0 is the empty one that only asks for the
    // extent.
    EXPECT_EQ(Edges(r.requests[1].rect), c.source) << "the region checked out for the render";
    const auto& s = c.source;
    // The margin stays at 3 pixels in the half-resolution case as well.
    EXPECT_EQ(Edges(r.output.max_result_rect),
              (std::array<A_long, 4>{s[0] - 3, s[1] - 3, s[2] + 3, s[3] + 3}));
    EXPECT_EQ(FrozenData(r).sourceRect, (IntRect{s[0], s[1], s[2], s[3]}));
  }
}

TEST_F(SmartPreRender, TheScaledFrameRoundsUpAPartOfAPixelAndSaturatesAt32Bits) {
  // The region checked out when the input reports no extent of its own: the frame at the downsample
  // factor, a part of a pixel above 1e-9 counting as a pixel, truncated toward zero into 32 bits.
  constexpr A_long kMax = 2147483647;
  const struct {
    const char* name;
    A_long width;
    PF_RationalScale downsample;
    A_long right;
  } cases[] = {
      {"zero_width", 0, {1, 1}, 0},
      {"zero_factor", 16, {0, 1}, 0},
      {"zero_denominator_is_full_size", 16, {1, 0}, 16},
      {"third_rounds_up", 16, {1, 3}, 6},
      {"third_of_a_multiple_stays", 12, {1, 3}, 4},
      {"two_thirds", 16, {2, 3}, 11},
      {"three_sevenths_of_a_multiple", 21, {3, 7}, 9},
      {"a_seventh", 15, {1, 7}, 3},
      {"below_a_billionth_is_no_pixel", 1, {1, 4294967295u}, 0},
      {"negative_factor_truncates_toward_zero", 16, {-1, 2}, -7},
      {"largest_width", kMax, {1, 1}, kMax},
      {"largest_width_halved", kMax, {1, 2}, 1073741824},
      {"upscaled_beyond_32_bits", 2000000000, {3, 1}, kMax},
      {"largest_width_at_largest_factor", kMax, {kMax, 1}, kMax},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host.frame = FrameInfo{};
    host.frame.width = c.width;
    // Width, height and both factors match, so a single expected number checks the right and the
    // bottom edge.
    host.frame.height = c.width;
    host.frame.downsampleX = c.downsample;
    host.frame.downsampleY = c.downsample;
    host.inputLayer = InputLayerInfo{};
    host.inputLayer.hasMaxResultRect = true;
    host.inputLayer.maxResultRect = {0, 0, 0, 0};
    const PreRenderResult r = host.SmartPreRender({0, 0, 8, 8}, Depth::Bits8);
    ASSERT_EQ(r.err, PF_Err_NONE);
    ASSERT_EQ(r.requests.size(), 3u);
    // Edges are compared as they come, so the negative case expects a region whose right edge lies
    // left of 0.
    EXPECT_EQ(Edges(r.requests[1].rect), (std::array<A_long, 4>{0, 0, c.right, c.right}));
  }
}

TEST_F(SmartPreRender, AFailedLayerCheckoutIsReturnedAndNothingHandedOver) {
  for (const char* call : {"checkout_layer(0,id=1,rect=0,0,0,0,mask=15,preserve=0)", "checkout_layer"}) {
    SCOPED_TRACE(call);
    // Removes the fault set by the previous case, which would otherwise still refuse the first
    // checkout.
    host.ClearFaults();
    // The second case lets the first checkout through and refuses the second.
    host.FailCall(call, 21, std::string(call) == "checkout_layer" ? 1 : 0);
    const PreRenderResult r = host.SmartPreRender({0, 0, 16, 12}, Depth::Bits8);
    EXPECT_EQ(r.err, 21);
    EXPECT_EQ(r.output.pre_render_data, nullptr);
    // Without data there must be no deleter either, so the host has nothing to free after a
    // failure.
    EXPECT_EQ(r.output.delete_pre_render_data_func, nullptr);
    EXPECT_TRUE(Untouched(r.out));
  }
}

// ---- SMART_RENDER ------------------------------------------------------------------------------------

// The settings that the spilling parameters below stand for, written out by hand.
BokehSettings SpillingSettings() {
  // Fields not assigned below keep the defaults of BokehSettings, so the comparisons rely on those
  // rendering the same image as the untouched parameters do.
  BokehSettings s;
  s.radius = 3.0f;
  s.aspect = 1.5f;
  s.highlightGain = 4.0f;
  s.lumaThreshold = 0.5f;
  // Written as a product to repeat the conversion's float arithmetic, which need not land on the
  // float nearest to 0.2.
  s.lumaSoftness = 20.0f * 0.01f;
  s.rotation = 30.0f;
  s.jitter = 0.25f;
  s.mix = 0.75f;
  s.repeatEdgePixels = false;
  return s;
}

// The host-side counterpart of SpillingSettings, in slider units: 50, 20, 25 and 75 are
// percentages, and the angle is 16.16 fixed point. A change to one function needs the same change
// in the other, or the rendered frames stop matching.
void SetSpillingParams(TestHost& host) {
  host.SetFloat(6, 3);
  host.SetFloat(7, 1.5);
  host.SetFloat(9, 4);
  host.SetFloat(10, 50);
  host.SetFloat(11, 20);
  host.SetAngle(13, 30 * 65536);
  host.SetFloat(12, 25);
  host.SetFloat(14, 75);
  host.SetCheckbox(5, 0);
}

class SmartRender : public HostTest {
 protected:
  void SetUp() override {
    // The base setup runs first, so that the spilling values are laid over the state it leaves.
    HostTest::SetUp();
    SetSpillingParams(host);
  }

  // The input buffer for what pre-render checked out, and an output buffer for its result, both padded.
  struct Buffers {
    std::unique_ptr<PixelBuffer> input, output;
  };
  static Buffers BuffersFor(const PreRenderResult& pre, Depth depth, uint32_t seed) {
    // The second checkout holds the source region. The at() call throws if pre-render stopped
    // before making it, so callers check the error first.
    const PF_LRect& in = pre.requests.at(1).rect;
    const PF_LRect& out = pre.output.result_rect;
    Buffers b;
    b.input =
        std::make_unique<PixelBuffer>(in.right - in.left, in.bottom - in.top, depth, in.left, in.top, 12);
    b.input->FillPattern(seed);
    b.output = std::make_unique<PixelBuffer>(out.right - out.left, out.bottom - out.top, depth, out.left,
                                             out.top, 20);
    return b;
  }

  // The same frame rendered directly by the engine, from the same source buffer.
  static std::unique_ptr<PixelBuffer> Direct(const PreRenderResult& pre, PixelBuffer* input,
                                             const PixelBuffer& like, const BokehSettings& settings) {
    // Takes size, depth and origin from the buffer under test, because the origin tells the engine
    // which part of the frame the pixels cover.
    auto expected = std::make_unique<PixelBuffer>(like.Width(), like.Height(), like.PixelDepth(),
                                                  like.World()->origin_x, like.World()->origin_y);
    SourceFrame frame;
    // Fixed at 16 by 12, so this helper fits only tests that leave the host's frame at that size.
    frame.frameWidth = 16;
    frame.frameHeight = 12;
    frame.sourceRect = FrozenData(pre).sourceRect;
    // A null input becomes an empty view, the engine's form of a missing source.
    const ImageView source = input != nullptr ? ViewOf(*input) : ImageView{};
    // An EXPECT, since ASSERT macros return without a value and cannot be used in a function that
    // returns one.
    EXPECT_TRUE(RenderBokeh(source, ViewOf(*expected), settings, frame).complete);
    return expected;
  }
};

TEST_F(SmartRender, EveryDepthRendersTheFrameThatTheEngineRendersFromTheSameBuffers) {
  // The first request is the frame widened by 7 pixels on each side. The second covers only part
  // of it and starts at (-2, 3), so a mistake in handling the output origin would shift the image.
  const PF_LRect requests[] = {{-7, -7, 23, 19}, {-2, 3, 10, 25}};
  for (const Depth depth : {Depth::Bits8, Depth::Bits16, Depth::Float32}) {
    for (const PF_LRect& request : requests) {
      SCOPED_TRACE(static_cast<int>(depth));
      SCOPED_TRACE(request.left);
      const PreRenderResult pre = host.SmartPreRender(request, depth);
      ASSERT_EQ(pre.err, PF_Err_NONE);
      Buffers b = BuffersFor(pre, depth, 11);
      const CommandResult r = host.SmartRender(pre, b.input.get(), b.output.get(), depth);
      ASSERT_EQ(r.err, PF_Err_NONE);
      EXPECT_THAT(r.calls,
                  ElementsAre("checkout_layer_pixels(0)", "checkout_output", "checkin_layer_pixels(0)"));
      // The buffers carry padding, and a render that used a wrong row length would write into it.
      EXPECT_TRUE(b.output->OutsideIntact());
      const auto expected = Direct(pre, b.input.get(), *b.output, SpillingSettings());
      EXPECT_TRUE(b.output->SamePixels(*expected));
      // Equality with the engine's frame would also hold if both had left their buffers blank, so
      // the output is compared with a fresh one too.
      EXPECT_FALSE(b.output->SamePixels(PixelBuffer(b.output->Width(), b.output->Height(), depth)))
          << "nothing rendered";
    }
  }
}

TEST_F(SmartRender, ParametersChangedAfterPreRenderDoNotChangeTheFrame) {
  const PreRenderResult pre = host.SmartPreRender({-7, -7, 23, 19}, Depth::Bits8);
  ASSERT_EQ(pre.err, PF_Err_NONE);
  // Radius and mix change between the two calls, yet the expected frame still uses the earlier
  // values, because the render takes its settings from the pre-render data.
  host.SetFloat(6, 40);
  host.SetFloat(14, 10);
  Buffers b = BuffersFor(pre, Depth::Bits8, 12);
  ASSERT_EQ(host.SmartRender(pre, b.input.get(), b.output.get(), Depth::Bits8).err, PF_Err_NONE);
  EXPECT_TRUE(b.output->SamePixels(*Direct(pre, b.input.get(), *b.output, SpillingSettings())));
}

TEST_F(SmartRender, NullWorldsAreAbsentBuffers) {
  const PreRenderResult pre = host.SmartPreRender({-7, -7, 23, 19}, Depth::Float32);
  ASSERT_EQ(pre.err, PF_Err_NONE);
  Buffers b = BuffersFor(pre, Depth::Float32, 13);
  // The old pattern must be gone afterwards: the reference starts from a fresh buffer, so the two
  // match only if the render does not depend on what the output held before.
  b.output->FillPattern(14);
  const CommandResult noInput = host.SmartRender(pre, nullptr, b.output.get(), Depth::Float32);
  EXPECT_EQ(noInput.err, PF_Err_NONE);
  EXPECT_TRUE(b.output->SamePixels(*Direct(pre, nullptr, *b.output, SpillingSettings())));
  // With no output there is nothing to draw into, but the call still succeeds and the input is
  // still checked in.
  const CommandResult noOutput = host.SmartRender(pre, b.input.get(), nullptr, Depth::Float32);
  EXPECT_EQ(noOutput.err, PF_Err_NONE);
  EXPECT_THAT(noOutput.calls,
              ElementsAre("checkout_layer_pixels(0)", "checkout_output", "checkin_layer_pixels(0)"));
}

TEST_F(SmartRender, FailuresAndStopsCheckTheInputInAgain) {
  const struct {
    const char* name;
    std::function<void(TestHost&)> set;
    PF_Err expected;
    std::vector<std::string> calls;
    const char* message;
  } cases[] = {
      {"input_checkout_fails",
       [](TestHost& h) { h.FailCall("checkout_layer_pixels", 31); },
       31,
       {"checkout_layer_pixels(0)"},
       ""},
      {"output_checkout_fails",
       [](TestHost& h) { h.FailCall("checkout_output", 32); },
       32,
       {"checkout_layer_pixels(0)", "checkout_output", "checkin_layer_pixels(0)"},
       ""},
      {"stopped_at_once",
       [](TestHost& h) { h.AbortAfterPolls(0); },
       PF_Interrupt_CANCEL,
       {"checkout_layer_pixels(0)", "checkout_output", "checkin_layer_pixels(0)"},
       ""},
      {"stopped_between_passes",
       [](TestHost& h) { h.AbortAfterPolls(2); },
       PF_Interrupt_CANCEL,
       {"checkout_layer_pixels(0)", "checkout_output", "checkin_layer_pixels(0)"},
       ""},
      {"engine_error",
       [](TestHost& h) { h.SetFloat(7, std::nan("")); },
       PF_Err_INTERNAL_STRUCT_DAMAGED,
       {"checkout_layer_pixels(0)", "checkout_output", "checkin_layer_pixels(0)"},
       "tsrn_Bokeh_Morix: Non-finite effect parameter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Parameters, faults and the abort count all carry over between cases, so they are reset
    // before the case applies its own change; -1 turns aborting off.
    ASSERT_EQ(host.ParamsSetup().err, PF_Err_NONE);
    SetSpillingParams(host);
    host.ClearFaults();
    host.AbortAfterPolls(-1);
    c.set(host);
    // Runs with the fault already in place and must still succeed, so the faults name only calls
    // that belong to the render.
    const PreRenderResult pre = host.SmartPreRender({-7, -7, 23, 19}, Depth::Bits16);
    ASSERT_EQ(pre.err, PF_Err_NONE);
    Buffers b = BuffersFor(pre, Depth::Bits16, 15);
    b.output->FillPattern(16);
    const CommandResult r = host.SmartRender(pre, b.input.get(), b.output.get(), Depth::Bits16);
    EXPECT_EQ(r.err, c.expected);
    EXPECT_EQ(r.calls, c.calls);
    EXPECT_STREQ(r.out.return_msg, c.message);
    // Only this case promises an untouched output; a render stopped between passes may have
    // written some of it. The same seed, 16, rebuilds the pattern for comparison.
    if (std::string(c.name) == "stopped_at_once") {
      PixelBuffer before(b.output->Width(), b.output->Height(), Depth::Bits16);
      before.FillPattern(16);
      EXPECT_TRUE(b.output->SamePixels(before)) << "a render stopped before it began wrote pixels";
    }
  }
}

TEST_F(SmartRender, WithoutPreRenderDataAnswers512) {
  // The same error code as for an engine failure, but here the call ends before it asks the host
  // for anything, so no input is checked out and no message is set.
  const CommandResult r = host.SmartRenderWithoutData(Depth::Bits8);
  EXPECT_EQ(r.err, PF_Err_INTERNAL_STRUCT_DAMAGED);
  EXPECT_THAT(r.calls, IsEmpty());
  EXPECT_TRUE(Untouched(r.out));
}

TEST_F(SmartRender, SeveralFramesRenderAtOnceOnTheHostsThreads) {
  constexpr int kThreads = 4;
  // One pre-render result is shared by all the threads, which only read it; each thread has its
  // own buffers.
  const PreRenderResult pre = host.SmartPreRender({-7, -7, 23, 19}, Depth::Float32);
  ASSERT_EQ(pre.err, PF_Err_NONE);
  std::vector<Buffers> buffers;
  // Seeds 100 to 103 give each thread a different picture, so frames swapped between threads would
  // fail the comparison.
  for (int i = 0; i < kThreads; ++i) buffers.push_back(BuffersFor(pre, Depth::Float32, 100 + i));
  // Sized in advance so that each thread writes to its own element and the vector does not
  // reallocate meanwhile.
  std::vector<CommandResult> results(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop variable changes while the threads run; the
    // vectors are captured by reference and outlive the join below.
    threads.emplace_back([&, i] {
      results[i] = host.SmartRender(pre, buffers[i].input.get(), buffers[i].output.get(), Depth::Float32);
    });
  }
  // All threads finish before any result is read.
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(results[i].err, PF_Err_NONE);
    // Each result lists just its own three calls, so the log of one render must not pick up calls
    // from another running beside it.
    EXPECT_THAT(results[i].calls,
                ElementsAre("checkout_layer_pixels(0)", "checkout_output", "checkin_layer_pixels(0)"));
    EXPECT_TRUE(buffers[i].output->SamePixels(
        *Direct(pre, buffers[i].input.get(), *buffers[i].output, SpillingSettings())));
  }
}

}  // namespace
}  // namespace morix::testhost
