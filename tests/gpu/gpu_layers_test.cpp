// The GPU form of depth of field as the pass sequence runs it, on the recording device: the dispatch list of
// a render with a map, level by level over each level's own rectangles; a uniform render beside it that
// stays as it was; and a failure in the middle of a map render, which gives the CPU's frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/defocus_map.h"
#include "engine/api/gpu_backend.h"
#include "engine/api/render_bokeh.h"
#include "engine/depth_of_field/model.h"
#include "engine/kernel/bokeh_kernel.h"
#include "gpu/layer_plan.h"
#include "gpu/shared_gpu_backend.h"
#include "tests/engine/test_images.h"
#include "tests/gpu/recording_device.h"

namespace morix {
namespace {

using testing::CallLog;
using testing::RecordingFactory;

constexpr int32_t kWidth = 40;
constexpr int32_t kHeight = 12;

// A float frame of soft gradients, opaque, one pixel brighter than the rest.
test::HostImage Gradient() {
  test::HostImage image(kWidth, kHeight, PixelDepth::Float32);
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      image.SetStraight(x, y, static_cast<float>(x) / kWidth, static_cast<float>(y) / kHeight,
                        x == 30 && y == 5 ? 4.0f : 0.3f, 1.0f);
    }
  }
  return image;
}

SourceFrame WholeFrame() {
  SourceFrame frame;
  frame.frameWidth = kWidth;
  frame.frameHeight = kHeight;
  return frame;
}

// In focus on the left half, 8 px behind it on the right: levels 0 and 8 have sources, 1 to 7 none.
struct HalfMap {
  std::vector<float> radius = std::vector<float>(static_cast<size_t>(kWidth) * kHeight);
  DefocusMap map{radius.data(), kWidth, kHeight, kWidth, 0, 0};
  HalfMap() {
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) radius[static_cast<size_t>(y) * kWidth + x] = x < 20 ? 0.0f : 8.0f;
    }
  }
};

BokehSettings Settings() {
  BokehSettings s;
  s.radius = 8.0f;
  s.quality = 1;
  s.repeatEdgePixels = true;  // the working image is the frame: the rectangles below are in its pixels
  return s;
}

std::vector<float> Render(const BokehSettings& s, const DefocusMap& map, RenderBackend* used = nullptr) {
  const test::HostImage in = Gradient();
  test::HostImage out = Gradient();
  const RenderResult rendered = RenderBokeh(in.view, out.view, s, WholeFrame(), map);
  EXPECT_TRUE(rendered.complete);
  if (used != nullptr) *used = rendered.backend;
  return out.Floats();
}

std::string Rect(const PixelRect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " to " + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

std::string Groups(const PixelRect& r) {
  return std::to_string((r.right - r.left + 15) / 16) + "x" + std::to_string((r.bottom - r.top + 7) / 8);
}

class GpuLayers : public ::testing::Test {
 protected:
  void TearDown() override {
    InstallGpuBackend(nullptr);
    releaseGpuContext();
  }
  std::shared_ptr<CallLog> log_ = std::make_shared<CallLog>();
};

// The whole sequence of a map render: the prefilter that keeps each pixel's radius, both sets of layer sums
// cleared, each level with sources through split, pre-blur, gather, smoothing blur and composite over the
// tiles (16 x 8 pixels, a group each) and inside the rectangles grown from its sources by what each stage
// reads, the fill over the frame and the readback of the finished pixels. The frame is 3 x 2 tiles. The level
// of radius 0 blurs nothing and reaches the first two columns of tiles only; its composite needs no more, as
// both sets of sums hold zeros beyond. The level of radius 8 reaches every tile, which would spare nothing:
// it runs over its rectangles and its composite over the frame. The empty levels 1 to 7 dispatch nothing.
TEST_F(GpuLayers, MapRenderDispatchesEachLevelOverItsOwnTiles) {
  SharedGpuBackend backend(RecordingFactory(log_));
  InstallGpuBackend(&backend);
  const HalfMap half;
  const BokehSettings s = Settings();
  RenderBackend used = RenderBackend::None;
  Render(s, half.map, &used);
  ASSERT_EQ(used, RenderBackend::Gpu);
  ASSERT_FALSE(backend.Failed());

  const PixelRect whole{0, 0, kWidth, kHeight};
  const MorixConstants near = LevelKernel(s, WholeFrame(), 0.0f, kWidth, kHeight);
  const MorixConstants far = LevelKernel(s, WholeFrame(), 8.0f, kWidth, kHeight);
  ASSERT_EQ(near.tapsPreX + near.tapsX, 0u);
  ASSERT_GT(far.tapsPreX, 0u);
  ASSERT_GT(far.tapsX, 0u);
  const LevelRects a = RectsOfLevel(near, {0, 0, 20, kHeight}, kWidth, kHeight);
  const LevelRects b = RectsOfLevel(far, {20, 0, kWidth, kHeight}, kWidth, kHeight);
  // The composite covers the sources grown by the level's whole reach; level 0 reaches its footprint only.
  EXPECT_EQ(Rect(a.composite), Rect({0, 0, 20 + KernelMargin(near).x, kHeight}));
  EXPECT_EQ(Rect(b.composite), Rect({20 - KernelMargin(far).x, 0, kWidth, kHeight}));
  const auto grownV = [&](const PixelRect& r, uint32_t taps) {
    return GrownWithin(r, 0, static_cast<int32_t>(taps), kWidth, kHeight);
  };

  struct Step {
    std::string level;     // the level record's rectangle and level
    std::string dispatch;  // its dispatch
  };
  const auto step = [](const PixelRect& r, const std::string& level, const std::string& slots) {
    return Step{"level constants " + Rect(r) + " level " + level,
                "dispatch " + slots + " groups " + Groups(r)};
  };
  // A dispatch of a group per tile, over the tiles named as column,row.
  const auto tiled = [](const PixelRect& r, const std::string& level, const std::string& slots,
                        const std::string& tiles) {
    const auto count = std::count(tiles.begin(), tiles.end(), ',');
    return Step{"level constants " + Rect(r) + " level " + level,
                "dispatch " + slots + " groups " + std::to_string(count) + "x1 over " + tiles};
  };
  const std::string left = "0,0 1,0 0,1 1,1";
  const std::string nearLevel = "0 of 9 at 0";
  const std::string farLevel = "8 of 9 at 8";
  // The layer sums start in slots 10 to 12; level 0's planes take 5 to 7, and its composite writes the sums
  // there; level 8's planes then take 10 to 12, and its sums go back there.
  const std::vector<Step> want = {
      step(whole, "0 of 0 at 0", "[0 4] -> [1 2 3]"),
      step(whole, "0 of 0 at 0", "[0] -> [10 11 12]"),
      step(whole, "0 of 0 at 0", "[0] -> [5 6 7]"),
      tiled(a.split, nearLevel, "[1 2 3] -> [5 6 7]", left),
      tiled(a.gather, nearLevel, "[5 6 7] -> [0 8 9]", left),
      tiled(whole, nearLevel + " adding " + Rect(a.composite) + " on its first 4 tiles",
            "[0 8 9 10 11 12] -> [5 6 7]", left),
      step(b.split, farLevel, "[1 2 3] -> [10 11 12]"),
      step(grownV(b.preBlur, far.tapsPreY), farLevel, "[10] -> [4]"),
      step(b.preBlur, farLevel, "[4] -> [10]"),
      step(grownV(b.preBlur, far.tapsPreY), farLevel, "[11] -> [4]"),
      step(b.preBlur, farLevel, "[4] -> [11]"),
      step(b.gather, farLevel, "[10 11 12] -> [0 8 9]"),
      step(grownV(b.smooth, far.tapsY), farLevel, "[0] -> [4]"),
      step(b.smooth, farLevel, "[4] -> [0]"),
      step(grownV(b.smooth, far.tapsY), farLevel, "[8] -> [4]"),
      step(b.smooth, farLevel, "[4] -> [8]"),
      step(grownV(b.smooth, far.tapsY), farLevel, "[9] -> [4]"),
      step(b.smooth, farLevel, "[4] -> [9]"),
      step(whole, farLevel + " adding " + Rect(b.composite), "[0 8 9 5 6 7] -> [10 11 12]"),
      step(whole, "0 of 0 at 0", "[1 2 3 10 11 12] -> [0]"),
  };
  const std::vector<std::string> stages = {"11", "4", "4", "5", "8", "9", "5", "6", "7", "6",
                                           "7",  "8", "6", "7", "6", "7", "6", "7", "9", "10"};
  std::vector<std::string> got;
  std::vector<std::string> gotStages;
  const std::vector<std::string> lines = log_->Lines();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("dispatch", 0) != 0) continue;
    // Every dispatch follows its kernel record and then its level record.
    ASSERT_GE(i, 2u);
    ASSERT_EQ(lines[i - 2].rfind("constants stage ", 0), 0u) << lines[i - 2];
    gotStages.push_back(lines[i - 2].substr(16, lines[i - 2].find(' ', 16) - 16));
    got.push_back(lines[i - 1]);
    got.push_back(lines[i]);
  }
  std::vector<std::string> expected;
  for (const Step& w : want) {
    expected.push_back(w.level);
    expected.push_back(w.dispatch);
  }
  EXPECT_EQ(got, expected);
  EXPECT_EQ(gotStages, stages);
  EXPECT_EQ(log_->Matching("upload image"),
            (std::vector<std::string>{"upload image 0 pitch 640", "upload image 4 pitch 640"}));
  EXPECT_EQ(log_->Matching("start readback"), std::vector<std::string>{"start readback 0"});
  // The tile lists of all the dispatches go up once, before the first dispatch.
  const std::vector<std::string> uploads = log_->Matching("upload tiles");
  ASSERT_EQ(uploads.size(), 1u);
  const auto at = std::find(lines.begin(), lines.end(), uploads[0]);
  EXPECT_LT(at - lines.begin(), std::find(lines.begin(), lines.end(), got[1]) - lines.begin());
}

// The uniform render keeps its own sequence beside map renders: the very lines of a backend that never
// rendered a map, without a level record; and a later map render of the same size makes no texture.
TEST_F(GpuLayers, UniformRenderStaysAsItWasBesideMapRenders) {
  const auto passLines = [](CallLog& log) {
    std::vector<std::string> lines;
    for (const std::string& line : log.Lines()) {
      if (line.rfind("texture", 0) != 0 && line.rfind("source view", 0) != 0 &&
          line.rfind("output view", 0) != 0 && line.rfind("readback texture", 0) != 0 &&
          line.rfind("release", 0) != 0 && line.rfind("create", 0) != 0) {
        lines.push_back(line);
      }
    }
    return lines;
  };
  const HalfMap half;
  for (const float threshold : {0.0f, 0.5f}) {
    SCOPED_TRACE(threshold);
    BokehSettings s = Settings();
    s.lumaThreshold = threshold;
    auto alone = std::make_shared<CallLog>();
    SharedGpuBackend fresh(RecordingFactory(alone));
    InstallGpuBackend(&fresh);
    Render(s, DefocusMap{});

    log_->Clear();
    SharedGpuBackend backend(RecordingFactory(log_));
    InstallGpuBackend(&backend);
    Render(s, half.map);
    log_->Clear();
    RenderBackend used = RenderBackend::None;
    Render(s, DefocusMap{}, &used);
    EXPECT_EQ(used, RenderBackend::Gpu);
    EXPECT_TRUE(log_->Matching("level").empty());
    EXPECT_EQ(passLines(*log_), passLines(*alone));
    EXPECT_EQ(log_->Matching("start readback"), std::vector<std::string>{"start readback 0"});
    log_->Clear();
    Render(s, half.map, &used);
    EXPECT_EQ(used, RenderBackend::Gpu);
    EXPECT_TRUE(log_->Matching("texture").empty());
    InstallGpuBackend(nullptr);
    releaseGpuContext();
  }
}

// A stop asked before the second level leaves the rest undone (no further dispatch, no readback), the
// destination as it was and the render lock free for the next render.
TEST_F(GpuLayers, StopBetweenLevelsEndsTheRenderAndFreesTheLock) {
  struct Stop {
    int stopAt = 0;
    int calls = 0;
    static bool Ask(void* self) {
      auto* stop = static_cast<Stop*>(self);
      return stop->stopAt > 0 && ++stop->calls >= stop->stopAt;
    }
  };
  SharedGpuBackend backend(RecordingFactory(log_));
  InstallGpuBackend(&backend);
  const HalfMap half;
  // The render's first query, the one after the lock, before level 0, before level 8.
  Stop stop{4};
  SourceFrame frame = WholeFrame();
  frame.abortCheck = &Stop::Ask;
  frame.abortData = &stop;
  const test::HostImage in = Gradient();
  test::HostImage out(kWidth, kHeight, PixelDepth::Float32);
  out.FillFloats(-1.0f);
  EXPECT_FALSE(RenderBokeh(in.view, out.view, Settings(), frame, half.map).complete);
  EXPECT_EQ(stop.calls, 4);
  for (const std::string& line : log_->Lines()) {
    EXPECT_EQ(line.find("level 8 of 9"), std::string::npos) << line;
  }
  EXPECT_FALSE(log_->Matching("level constants").empty());
  EXPECT_TRUE(log_->Matching("start readback").empty());
  EXPECT_EQ(log_->Matching("constants stage 9").size(), 1u);  // level 0's composite only
  EXPECT_EQ(out.Floats(), std::vector<float>(static_cast<size_t>(kWidth) * kHeight * 4, -1.0f));
  EXPECT_FALSE(backend.Failed());
  RenderBackend used = RenderBackend::None;
  Render(Settings(), half.map, &used);
  EXPECT_EQ(used, RenderBackend::Gpu);
}

// A failure anywhere in a map render (a texture of depth of field, the second constant buffer, a view, the
// tile buffer, the readback) gives the frame as the CPU renders it, marks the backend failed and leaves the
// device alone until the global set-down.
TEST_F(GpuLayers, FailureInTheMiddleGivesTheCpuFrame) {
  const HalfMap half;
  BokehSettings s = Settings();
  s.highlightGain = 2.0f;
  s.processing = ProcessingMode::Cpu;
  const std::vector<float> cpu = Render(s, half.map);
  s.processing = ProcessingMode::Auto;
  for (const char* failAt : {"texture 9", "output view 12", "level constant buffer", "upload tiles", "map"}) {
    SCOPED_TRACE(failAt);
    releaseGpuContext();
    log_->Clear();
    SharedGpuBackend backend(RecordingFactory(log_, testing::FailAt(failAt)));
    InstallGpuBackend(&backend);
    RenderBackend used = RenderBackend::None;
    EXPECT_EQ(Render(s, half.map, &used), cpu);
    EXPECT_EQ(used, RenderBackend::Cpu);
    EXPECT_TRUE(backend.Failed());
    EXPECT_FALSE(log_->Matching(failAt).empty()) << "the failure was not reached";
    log_->Clear();
    EXPECT_EQ(Render(s, half.map, &used), cpu);
    EXPECT_TRUE(log_->Lines().empty()) << "the GPU was touched after the failure";
    InstallGpuBackend(nullptr);
  }
}

}  // namespace
}  // namespace morix
