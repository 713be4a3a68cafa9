// The pipeline's choice between an installed GPU backend and the CPU, its fallback after a GPU failure, and
// the backend that each render reports.
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/api/gpu_backend.h"
#include "engine/api/render_bokeh.h"
#include "tests/engine/test_images.h"

namespace morix {
namespace {

using test::HostImage;

// A stand-in backend: fails with a standard exception, succeeds with a recognisable frame, or answers a stop.
class FakeGpu final : public GpuBackend {
 public:
  // Throw and ThrowNonStandard differ in the thrown type: the pipeline answers a std::exception
  // with a CPU render, but lets an int through to the caller. WrongSize claims success, so only
  // the size of its result gives it away.
  enum class Mode { Throw, Succeed, Stop, WrongSize, ThrowNonStandard };
  // The default is the failing mode, so a test that sets none exercises the fallback.
  Mode mode = Mode::Throw;
  int renders = 0;
  int releases = 0;
  uint32_t lastWidth = 0;
  uint32_t lastHeight = 0;

  // The counter and the sizes are recorded before the switch, so attempts that throw or stop count
  // as well. The sizes come from the constants record rather than from `work`, which lets a test
  // check what the record holds.
  bool Render(const WorkImage& work, WorkImage& result, MorixConstants& k, const SourceFrame&) override {
    ++renders;
    lastWidth = k.width;
    lastHeight = k.height;
    k.stage = 3;  // the backend's copy: the pipeline must not care
    switch (mode) {
      case Mode::Throw:
        result = test::MakeFlat(work.width, work.height, {9, 9, 9, 1});  // half-written garbage
        throw std::runtime_error("GPU readback failed");
      case Mode::ThrowNonStandard:
        throw 42;
      case Mode::Succeed:
        result = test::MakeFlat(work.width, work.height, {0.125f, 0.25f, 0.5f, 1.0f});
        return true;
      case Mode::Stop:
        // False without an exception means a stop, not a failure: the render is reported
        // incomplete and no CPU frame replaces it.
        return false;
      case Mode::WrongSize:
        result = test::MakeFlat(1, 1, {0.125f, 0.25f, 0.5f, 1.0f});
        return true;
    }
    // Each enumerator above returns or throws; this gives a value outside the enum a defined
    // result.
    return false;
  }
  void ReleaseContext() override { ++releases; }
};

class GpuFallback : public testing::Test {
 protected:
  // The release reaches the backend just installed and raises its counter, so the counter is
  // zeroed last and a test sees only its own releases.
  void SetUp() override {
    InstallGpuBackend(&gpu);
    releaseGpuContext();
    gpu.releases = 0;
  }
  // The installed pointer refers to a member of this fixture, so it must be withdrawn before the
  // fixture is destroyed.
  void TearDown() override {
    InstallGpuBackend(nullptr);
    releaseGpuContext();
  }

  // Renders a 16 x 12 frame; `out` receives it.
  RenderResult Render(HostImage& out, ProcessingMode mode = ProcessingMode::Auto) {
    // The radius must stay above 0 here: with radius 0 the pipeline never tries the backend, and
    // the fallback tests would prove nothing.
    BokehSettings s;
    s.radius = 3.0f;
    s.quality = 0;
    s.processing = mode;
    SourceFrame frame;
    frame.frameWidth = 16;
    frame.frameHeight = 12;
    return RenderBokeh(source.view, out.view, s, frame);
  }

  // The reference frame, rendered with the backend withdrawn, so neither `gpu.renders` nor the
  // failure flag changes. It leaves `gpu` installed whatever was installed before.
  HostImage CpuFrame() {
    InstallGpuBackend(nullptr);
    HostImage out(16, 12, PixelDepth::Float32);
    EXPECT_TRUE(Render(out).complete);
    InstallGpuBackend(&gpu);
    return out;
  }

  FakeGpu gpu;
  HostImage source = [] {
    HostImage image(16, 12, PixelDepth::Float32);
    for (int32_t j = 0; j < 12; ++j)
      for (int32_t i = 0; i < 16; ++i) image.Set(i, j, {i / 16.0f, j / 12.0f, 0.5f, 1.0f});
    return image;
  }();
};

TEST_F(GpuFallback, WithoutABackendEveryFrameRendersOnTheCpu) {
  InstallGpuBackend(nullptr);
  HostImage out(16, 12, PixelDepth::Float32);
  const RenderResult rendered = Render(out);
  EXPECT_TRUE(rendered.complete);
  EXPECT_EQ(rendered.backend, RenderBackend::Cpu);
  EXPECT_FALSE(gpu.Failed());
  EXPECT_NE(out.Get(5, 5), RgbaF{});
}

TEST_F(GpuFallback, AWorkingBackendRendersTheFrame) {
  gpu.mode = FakeGpu::Mode::Succeed;
  HostImage out(16, 12, PixelDepth::Float32);
  const RenderResult rendered = Render(out);
  EXPECT_TRUE(rendered.complete);
  EXPECT_EQ(rendered.backend, RenderBackend::Gpu);
  EXPECT_EQ(gpu.renders, 1);
  EXPECT_EQ(gpu.lastWidth, 16u);  // the record carries the working size
  EXPECT_EQ(gpu.lastHeight, 12u);
  // The source holds {0.1875, 0.333, 0.5, 1} here, so a plain copy of it would not pass. Pixel (2,
  // 3) would not do: there 2/16, 3/12 and 0.5 equal the fake's own colour.
  EXPECT_EQ(out.Get(3, 4), (RgbaF{0.125f, 0.25f, 0.5f, 1.0f}));
}

TEST_F(GpuFallback, AFailureGivesTheCpuFrameAndKeepsLaterFramesOnTheCpu) {
  const HostImage expected = CpuFrame();
  HostImage out(16, 12, PixelDepth::Float32);
  const RenderResult fellBack = Render(out);
  EXPECT_TRUE(fellBack.complete);
  EXPECT_EQ(fellBack.backend, RenderBackend::Cpu);
  EXPECT_EQ(gpu.renders, 1);
  EXPECT_TRUE(gpu.Failed());
  // The fake filled its result with nines before it threw; equal bytes show that none of them
  // reached the destination.
  EXPECT_EQ(out.bytes, expected.bytes);

  // The backend would now succeed, so a CPU frame can only come from the remembered failure, not
  // from a second one.
  gpu.mode = FakeGpu::Mode::Succeed;
  HostImage again(16, 12, PixelDepth::Float32);
  const RenderResult afterFailure = Render(again);
  EXPECT_TRUE(afterFailure.complete);
  EXPECT_EQ(afterFailure.backend, RenderBackend::Cpu);
  EXPECT_EQ(gpu.renders, 1);  // not tried again
  EXPECT_EQ(again.bytes, expected.bytes);

  // The release both calls the backend's ReleaseContext and clears its failure flag, which lets
  // the next frame try the GPU again.
  releaseGpuContext();
  EXPECT_EQ(gpu.releases, 1);
  EXPECT_FALSE(gpu.Failed());
  HostImage afterRelease(16, 12, PixelDepth::Float32);
  EXPECT_EQ(Render(afterRelease).backend, RenderBackend::Gpu);
  EXPECT_EQ(gpu.renders, 2);  // tried again after the global set-down
  EXPECT_EQ(afterRelease.Get(3, 4), (RgbaF{0.125f, 0.25f, 0.5f, 1.0f}));
}

TEST_F(GpuFallback, AResultOfTheWrongSizeCountsAsAFailure) {
  const HostImage expected = CpuFrame();
  gpu.mode = FakeGpu::Mode::WrongSize;
  HostImage out(16, 12, PixelDepth::Float32);
  const RenderResult rendered = Render(out);
  EXPECT_TRUE(rendered.complete);
  EXPECT_EQ(rendered.backend, RenderBackend::Cpu);
  EXPECT_TRUE(gpu.Failed());
  EXPECT_EQ(out.bytes, expected.bytes);
}

TEST_F(GpuFallback, AStopOnTheGpuLeavesTheDestinationAlone) {
  gpu.mode = FakeGpu::Mode::Stop;
  HostImage out(16, 12, PixelDepth::Float32);
  // A known pattern, so that any write to the destination shows up in the comparison below.
  out.FillBytes(0x17);
  const auto before = out.bytes;
  const RenderResult stopped = Render(out);
  EXPECT_FALSE(stopped.complete);
  EXPECT_EQ(stopped.backend, RenderBackend::Gpu);
  EXPECT_FALSE(gpu.Failed());
  EXPECT_EQ(out.bytes, before);
}

TEST_F(GpuFallback, ExceptionsOfOtherKindsAreNotCaught) {
  gpu.mode = FakeGpu::Mode::ThrowNonStandard;
  HostImage out(16, 12, PixelDepth::Float32);
  EXPECT_THROW((void)Render(out), int);
  EXPECT_FALSE(gpu.Failed());
}

TEST_F(GpuFallback, CpuModeNeverCallsTheBackend) {
  gpu.mode = FakeGpu::Mode::Succeed;
  HostImage out(16, 12, PixelDepth::Float32);
  const RenderResult rendered = Render(out, ProcessingMode::Cpu);
  EXPECT_TRUE(rendered.complete);
  EXPECT_EQ(rendered.backend, RenderBackend::Cpu);
  EXPECT_EQ(gpu.renders, 0);
  // CpuFrame renders in Auto mode without a backend, so this also holds the two ways of reaching
  // the CPU to the same bytes.
  EXPECT_EQ(out.bytes, CpuFrame().bytes);
}

// A frame too large for the GPU renders on the CPU and says so, though the backend is installed and well.
TEST_F(GpuFallback, WorkingImagesBeyond16384GoToTheCpuWithoutSettingTheFlagAndSaySo) {
  gpu.mode = FakeGpu::Mode::Succeed;
  BokehSettings s;
  s.radius = 1.0f;
  s.quality = 4;  // nine taps keep the wide CPU frames quick
  s.customSamples = 9;
  struct Case {
    int32_t width, height;
    int gpuRenders;
  };
  // The limit is inclusive and holds for each side: 16385 in width or height goes to the CPU,
  // 16384 still to the GPU. The GPU case comes last, so it would also fail if an oversized frame
  // before it had set the failure flag.
  for (const Case& c : {Case{16385, 10, 0}, Case{10, 16385, 0}, Case{16384, 10, 1}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    gpu.renders = 0;
    // At 8 bits the tiny float error that averaging leaves in a uniform layer rounds away, so the
    // bytes can be compared exactly.
    HostImage wide(c.width, c.height, PixelDepth::Bits8);
    wide.Fill({0.5f, 0.5f, 0.5f, 1.0f});
    HostImage out(c.width, c.height, PixelDepth::Bits8);
    SourceFrame frame;
    frame.frameWidth = c.width;
    frame.frameHeight = c.height;
    const RenderResult rendered = RenderBokeh(wide.view, out.view, s, frame);
    EXPECT_TRUE(rendered.complete);
    EXPECT_EQ(rendered.backend, c.gpuRenders == 0 ? RenderBackend::Cpu : RenderBackend::Gpu);
    EXPECT_EQ(gpu.renders, c.gpuRenders);
    EXPECT_FALSE(gpu.Failed());
    if (c.gpuRenders == 0) {
      EXPECT_EQ(out.bytes, wide.bytes);  // the CPU frame of a uniform layer
    }
  }
}

TEST_F(GpuFallback, OnlyTheFullEffectTriesTheGpu) {
  gpu.mode = FakeGpu::Mode::Succeed;
  BokehSettings s;
  // Radius 0 with a threshold leaves only the highlight pass; setting the threshold to 0 further
  // down leaves a plain copy.
  s.radius = 0.0f;
  s.lumaThreshold = 0.5f;
  HostImage out(16, 12, PixelDepth::Float32);
  SourceFrame frame;
  frame.frameWidth = 16;
  frame.frameHeight = 12;
  const RenderResult highlightOnly = RenderBokeh(source.view, out.view, s, frame);
  s.lumaThreshold = 0.0f;
  const RenderResult copy = RenderBokeh(source.view, out.view, s, frame);
  // One check covers both renders, as the counter is not reset between them.
  EXPECT_EQ(gpu.renders, 0);
  for (const RenderResult& r : {highlightOnly, copy}) {
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.backend, RenderBackend::Cpu);  // the CPU's own passes made the frame
  }
}

}  // namespace
}  // namespace morix
