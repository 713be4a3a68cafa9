// The "Depth of Field" group through the test host: saved projects without it render as before, the map
// layer's pixels at each depth read as stored values, its checkouts under both protocols, and a stop
// during a map render.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/api/defocus_map.h"
#include "engine/api/render_bokeh.h"
#include "params/map_radius.h"
#include "tests/host/test_support.h"

namespace morix::testhost {
namespace {

using ::testing::ElementsAre;

class MapLayer : public HostTest {
 protected:
  // The index of the parameter that saved projects know by `id`.
  PF_ParamIndex IndexOfId(A_long id) const {
    for (PF_ParamIndex i = 1; i <= host.DeclaredCount(); ++i) {
      if (host.Param(i).uu.id == id) return i;
    }
    ADD_FAILURE() << "no parameter has id " << id;
    return 1;
  }

  // Radius 3 spilling, highlight gain 2, on the CPU.
  void Spill() {
    host.SetPopup(4, 2);
    host.SetCheckbox(5, 0);
    host.SetFloat(6, 3);
    host.SetFloat(9, 2);
  }
  static BokehSettings SpillSettings() {
    BokehSettings s;
    s.processing = ProcessingMode::Cpu;
    s.repeatEdgePixels = false;
    s.radius = 3.0f;
    s.highlightGain = 2.0f;
    s.lumaSoftness = 10.0f * 0.01f;
    return s;
  }
};

// A project saved before the groups existed holds values for the first 14 ids only; the new ids take their
// defaults ("None" for the map layer), and the frame is the uniform render of those 14 values, to the byte,
// under both protocols.
TEST_F(MapLayer, SavedValuesOfTheFirstFourteenRenderAsBefore) {
  host.SetPopup(IndexOfId(2), 3);
  host.SetPopup(IndexOfId(4), 2);
  host.SetCheckbox(IndexOfId(14), 0);
  host.SetFloat(IndexOfId(5), 4);
  host.SetFloat(IndexOfId(6), 1.2);
  host.SetFloat(IndexOfId(7), 2);
  host.SetFloat(IndexOfId(8), 10);
  host.SetFloat(IndexOfId(9), 20);
  host.SetFloat(IndexOfId(10), 30);
  host.SetFloat(IndexOfId(11), 10);
  host.SetAngle(IndexOfId(12), 30 * 65536);
  host.SetFloat(IndexOfId(13), 90);
  BokehSettings s;
  s.quality = 2;
  s.processing = ProcessingMode::Cpu;
  s.repeatEdgePixels = false;
  s.radius = 4.0f;
  s.aspect = 1.2f;
  s.chromaOffset = 2.0f;
  s.highlightGain = 10.0f;
  s.lumaThreshold = 20.0f * 0.01f;
  s.lumaSoftness = 30.0f * 0.01f;
  s.jitter = 10.0f * 0.01f;
  s.rotation = 30.0f;
  s.mix = 90.0f * 0.01f;

  for (const Depth depth : {Depth::Bits8, Depth::Bits16, Depth::Float32}) {
    SCOPED_TRACE(static_cast<int>(depth));
    const PreRenderResult pre = host.SmartPreRender({-100, -100, 100, 100}, depth);
    ASSERT_EQ(pre.err, PF_Err_NONE);
    EXPECT_FALSE(FrozenData(pre).mapLayer);
    const PF_LRect& e = pre.output.result_rect;
    PixelBuffer input(16, 12, depth, 0, 0, 4);
    input.FillPattern(11);
    PixelBuffer output(e.right - e.left, e.bottom - e.top, depth, e.left, e.top);
    ASSERT_EQ(host.SmartRender(pre, &input, &output, depth).err, PF_Err_NONE);
    PixelBuffer expected(output.Width(), output.Height(), depth, e.left, e.top);
    SourceFrame frame;
    frame.frameWidth = 16;
    frame.frameHeight = 12;
    frame.sourceRect = FrozenData(pre).sourceRect;
    ASSERT_TRUE(RenderBokeh(ViewOf(input), ViewOf(expected), s, frame).complete);
    EXPECT_TRUE(output.SamePixels(expected));
  }

  PixelBuffer input(16, 12, Depth::Bits16);
  input.FillPattern(12);
  const CommandResult setup = host.FrameSetup(input);
  ASSERT_EQ(setup.err, PF_Err_NONE);
  host.frame.outputOriginX = setup.out.origin.h;
  host.frame.outputOriginY = setup.out.origin.v;
  PixelBuffer output(setup.out.width, setup.out.height, Depth::Bits16);
  ASSERT_EQ(host.Render(input, &output).err, PF_Err_NONE);
  PixelBuffer expected(setup.out.width, setup.out.height, Depth::Bits16, -setup.out.origin.h,
                       -setup.out.origin.v);
  SourceFrame frame;
  frame.frameWidth = 16;
  frame.frameHeight = 12;
  frame.sourceRect = {0, 0, 16, 12};
  ASSERT_TRUE(RenderBokeh(ViewOf(input), ViewOf(expected), s, frame).complete);
  EXPECT_TRUE(output.SamePixels(expected));
}

// Channel `c` (0 alpha .. 3 blue) of pixel (x, y) as a stored value: 8-bit over 255, 16-bit over 32768.
float StoredValue(const PixelBuffer& b, int32_t x, int32_t y, int c) {
  const uint8_t* p = b.Row(y) + static_cast<size_t>(x) * b.BytesPerPixel();
  if (b.PixelDepth() == Depth::Bits8) return static_cast<float>(p[c]) / 255.0f;
  if (b.PixelDepth() == Depth::Bits16) {
    uint16_t v = 0;
    std::memcpy(&v, p + 2 * c, 2);
    return static_cast<float>(v) / 32768.0f;
  }
  float v = 0;
  std::memcpy(&v, p + 4 * c, 4);
  return v;
}

// A map layer whose every fifth pixel has alpha 0 but a colour: map values are not premultiplied.
PixelBuffer MapBuffer(Depth depth) {
  PixelBuffer map(16, 12, depth);
  map.FillPattern(21);
  for (int32_t y = 0; y < 12; ++y) {
    for (int32_t x = (y % 5); x < 16; x += 5) {
      uint8_t* p = map.Row(y) + static_cast<size_t>(x) * map.BytesPerPixel();
      if (depth == Depth::Bits8) {
        p[0] = 0;
      } else if (depth == Depth::Bits16) {
        std::memset(p, 0, 2);
      } else {
        std::memset(p, 0, 4);
      }
    }
  }
  return map;
}

// The planes the engine must receive from `map` for `channel` (the popup's 1 luminance .. 5 alpha).
MapPlanes ExpectedPlanes(const PixelBuffer& map, A_long channel, const MapRule& rule) {
  std::vector<float> stored;
  for (int32_t y = 0; y < map.Height(); ++y) {
    for (int32_t x = 0; x < map.Width(); ++x) {
      stored.push_back(channel == 1
                           ? 0.2126f * StoredValue(map, x, y, 1) + 0.7152f * StoredValue(map, x, y, 2) +
                                 0.0722f * StoredValue(map, x, y, 3)
                       : channel == 5 ? StoredValue(map, x, y, 0)
                                      : StoredValue(map, x, y, channel - 1));
    }
  }
  return MakeMapPlanes(stored, map.Width(), map.Height(), rule);
}

// A map layer of each depth, under the smart protocol at that depth and under the older one (8 and 16 bits),
// gives the engine its pixels' stored values of the chosen channel, zero-alpha pixels included.
TEST_F(MapLayer, MapPixelsAreReadAsStoredAtEveryDepth) {
  const struct {
    Depth depth;
    A_long channel;
    bool legacy;
  } cases[] = {
      {Depth::Bits8, 3, false}, {Depth::Bits16, 5, false}, {Depth::Float32, 1, false},
      {Depth::Bits8, 1, true},  {Depth::Bits16, 2, true},
  };
  Spill();
  host.SetFloat(24, 0.3);
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.depth));
    SCOPED_TRACE(c.channel);
    SCOPED_TRACE(c.legacy);
    PixelBuffer map = MapBuffer(c.depth);
    host.SetLayer(21, &map);
    host.SetPopup(22, c.channel);
    MapRule rule;
    rule.radius = 3.0f;
    rule.focus = 0.3f;
    const MapPlanes planes = ExpectedPlanes(map, c.channel, rule);
    PixelBuffer input(16, 12, c.depth, 0, 0, 4);
    input.FillPattern(31);
    SourceFrame frame;
    frame.frameWidth = 16;
    frame.frameHeight = 12;
    if (c.legacy) {
      const CommandResult setup = host.FrameSetup(input);
      ASSERT_EQ(setup.err, PF_Err_NONE);
      host.frame.outputOriginX = setup.out.origin.h;
      host.frame.outputOriginY = setup.out.origin.v;
      PixelBuffer output(setup.out.width, setup.out.height, c.depth);
      const CommandResult r = host.Render(input, &output);
      ASSERT_EQ(r.err, PF_Err_NONE);
      EXPECT_THAT(r.calls, ElementsAre("checkout_param(21)", "checkin_param(21)"));
      PixelBuffer expected(setup.out.width, setup.out.height, c.depth, -setup.out.origin.h,
                           -setup.out.origin.v);
      frame.sourceRect = {0, 0, 16, 12};
      ASSERT_TRUE(
          RenderBokeh(ViewOf(input), ViewOf(expected), SpillSettings(), frame, planes.View()).complete);
      EXPECT_TRUE(output.SamePixels(expected));
    } else {
      const PreRenderResult pre = host.SmartPreRender({-100, -100, 100, 100}, c.depth);
      ASSERT_EQ(pre.err, PF_Err_NONE);
      const PF_LRect& e = pre.output.result_rect;
      PixelBuffer output(e.right - e.left, e.bottom - e.top, c.depth, e.left, e.top);
      ASSERT_EQ(host.SmartRender(pre, &input, &output, c.depth).err, PF_Err_NONE);
      PixelBuffer expected(output.Width(), output.Height(), c.depth, e.left, e.top);
      frame.sourceRect = FrozenData(pre).sourceRect;
      ASSERT_TRUE(
          RenderBokeh(ViewOf(input), ViewOf(expected), SpillSettings(), frame, planes.View()).complete);
      EXPECT_TRUE(output.SamePixels(expected));
      PixelBuffer uniform(output.Width(), output.Height(), c.depth, e.left, e.top);
      ASSERT_TRUE(RenderBokeh(ViewOf(input), ViewOf(uniform), SpillSettings(), frame).complete);
      EXPECT_FALSE(output.SamePixels(uniform)) << "the map changed nothing";
    }
  }
}

// Pre-render learns of the map layer under id 2, reads the group's values that count, checks the layer out
// whole under id 3 and freezes the values: a change after pre-render leaves its render alone.
TEST_F(MapLayer, PreRenderChecksTheMapOutAndFreezesItsSettings) {
  PixelBuffer map(10, 6, Depth::Float32);
  map.FillPattern(4);
  host.SetLayer(21, &map, 20, 12);
  host.frame.downsampleX = {1, 2};
  host.frame.downsampleY = {1, 2};
  host.SetPopup(23, 2);  // a distance map
  host.SetFloat(25, 0.75);
  host.SetCheckbox(27, 1);
  host.SetPoint(28, 9 * 65536, 7 * 65536);
  const PreRenderResult pre = host.SmartPreRender({0, 0, 8, 6}, Depth::Float32);
  ASSERT_EQ(pre.err, PF_Err_NONE);
  const std::vector<std::string> tail(pre.calls.end() - 12, pre.calls.end());
  EXPECT_THAT(
      tail, ElementsAre("checkout_layer(21,id=2,rect=0,0,0,0,mask=15,preserve=0)", "checkout_param(22)",
                        "checkin_param(22)", "checkout_param(23)", "checkin_param(23)", "checkout_param(25)",
                        "checkin_param(25)", "checkout_param(27)", "checkin_param(27)", "checkout_param(28)",
                        "checkin_param(28)", "checkout_layer(21,id=3,rect=0,0,10,6,mask=15,preserve=0)"));
  const PreRenderData& p = FrozenData(pre);
  EXPECT_TRUE(p.mapLayer);
  EXPECT_EQ(p.mapWidth, 20);
  EXPECT_EQ(p.mapHeight, 12);
  EXPECT_EQ(p.map.kind, MapKind::Depth);
  EXPECT_EQ(p.map.focus, 0.75f);
  EXPECT_TRUE(p.map.focusAt);
  EXPECT_EQ(p.map.point, (PixelPoint{4, 3})) << "the point at half resolution";
  host.SetCheckbox(27, 0);
  host.SetPopup(23, 1);
  EXPECT_TRUE(FrozenData(pre).map.focusAt);

  host.FailCall("checkout_layer(21,id=3,rect=0,0,10,6,mask=15,preserve=0)", 41);
  const PreRenderResult failed = host.SmartPreRender({0, 0, 8, 6}, Depth::Float32);
  EXPECT_EQ(failed.err, 41);
  EXPECT_EQ(failed.data, nullptr);
}

// The host's stop request ends a map render as it ends a uniform one, with the input and the map checked in.
TEST_F(MapLayer, AStopDuringAMapRenderAnswersCancel) {
  Spill();
  PixelBuffer map = MapBuffer(Depth::Float32);
  host.SetLayer(21, &map);
  for (const int polls : {0, 1, 3}) {
    SCOPED_TRACE(polls);
    host.AbortAfterPolls(polls);
    const PreRenderResult pre = host.SmartPreRender({-100, -100, 100, 100}, Depth::Float32);
    ASSERT_EQ(pre.err, PF_Err_NONE);
    const PF_LRect& e = pre.output.result_rect;
    PixelBuffer input(16, 12, Depth::Float32);
    input.FillPattern(2);
    PixelBuffer output(e.right - e.left, e.bottom - e.top, Depth::Float32, e.left, e.top);
    const CommandResult r = host.SmartRender(pre, &input, &output, Depth::Float32);
    EXPECT_EQ(r.err, PF_Interrupt_CANCEL);
    EXPECT_THAT(r.calls,
                ElementsAre("checkout_layer_pixels(0)", "checkout_layer_pixels(3)", "checkout_output",
                            "checkin_layer_pixels(3)", "checkin_layer_pixels(0)"));

    PixelBuffer legacyInput(16, 12, Depth::Bits16);
    PixelBuffer legacyOutput(40, 40, Depth::Bits16);
    const CommandResult legacy = host.Render(legacyInput, &legacyOutput);
    EXPECT_EQ(legacy.err, PF_Interrupt_CANCEL);
    EXPECT_THAT(legacy.calls, ::testing::Contains("checkin_param(21)"));
  }
  host.AbortAfterPolls(-1);
}

}  // namespace
}  // namespace morix::testhost
