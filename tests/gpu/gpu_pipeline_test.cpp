// The GPU backend as the render pipeline uses it: RenderBokeh over the shared backend, its GpuContext and a
// recording device, first standing in for a working GPU (the stages run the CPU engine's own passes), then
// failing at each kind of step.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "engine/api/gpu_backend.h"
#include "engine/api/render_bokeh.h"
#include "gpu/shared_gpu_backend.h"
#include "tests/engine/fast_tolerance.h"
#include "tests/engine/test_images.h"
#include "tests/gpu/emulated_program.h"
#include "tests/gpu/recording_device.h"

namespace morix {
namespace {

using testing::CallLog;
using testing::RecordingFactory;
using testing::RecordingScript;

using test::HostImage;

// Soft gradients with a few bright, partly transparent highlights, so that boost, threshold and chroma spread
// all have something to act on.
HostImage Scene() {
  HostImage image(24, 16, PixelDepth::Float32);
  for (int32_t y = 0; y < image.view.height; ++y) {
    for (int32_t x = 0; x < image.view.width; ++x) {
      image.SetStraight(x, y, x / 24.0f, y / 16.0f, 0.3f, 1.0f);
    }
  }
  image.SetStraight(5, 4, 3.0f, 2.5f, 2.0f, 1.0f);
  image.SetStraight(17, 9, 1.5f, 4.0f, 1.0f, 0.75f);
  image.SetStraight(11, 13, 0.9f, 0.9f, 6.0f, 0.5f);
  image.SetStraight(0, 0, 0.0f, 0.0f, 0.0f, 0.0f);
  return image;
}

SourceFrame FrameFor(const HostImage& image, double pixelAspect = 1.0) {
  SourceFrame frame;
  frame.frameWidth = image.view.width;
  frame.frameHeight = image.view.height;
  frame.pixelAspect = pixelAspect;
  return frame;
}

class GpuPipeline : public ::testing::Test {
 protected:
  void TearDown() override {
    InstallGpuBackend(nullptr);
    releaseGpuContext();
  }

  // Renders `settings` over the scene into a destination the scene's size.
  std::vector<float> Render(BokehSettings settings, double pixelAspect = 1.0) {
    const HostImage source = Scene();
    HostImage destination(source.view.width, source.view.height, PixelDepth::Float32);
    EXPECT_TRUE(RenderBokeh(source.view, destination.view, settings, FrameFor(source, pixelAspect)).complete);
    return destination.Floats();
  }
  std::vector<float> CpuRender(BokehSettings settings, double pixelAspect = 1.0) {
    settings.processing = ProcessingMode::Cpu;
    return Render(settings, pixelAspect);
  }

  std::shared_ptr<CallLog> log_ = std::make_shared<CallLog>();
};

struct SettingsCase {
  const char* name;
  float radius, aspect, gain, threshold, chroma;
  double pixelAspect;
  bool repeatEdgePixels;
};

// Between them: plane C blurred or not, both blur axes, a post-blur along one axis only (a copy into or out
// of the scratch slot), no post-blur, and a working image grown past the layer.
const SettingsCase kSettings[] = {
    {"boost_and_chroma_no_threshold", 6.0f, 1.5f, 2.0f, 0.0f, 10.0f, 1.0, true},
    {"threshold_blurs_plane_c", 9.0f, 1.0f, 1.0f, 0.4f, 0.0f, 1.0, false},
    {"small_radius_has_no_post_blur", 3.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0, true},
    {"post_blur_along_y_only", 8.0f, 1.0f, 0.5f, 0.2f, 5.0f, 2.0, true},
    {"post_blur_along_x_only", 5.0f, 1.0f, 0.5f, 0.0f, 5.0f, 0.5, false},
};

// The pass sequence with the CPU passes standing in for the program gives exactly the CPU frame, and the
// frame really went through the GPU backend.
TEST_F(GpuPipeline, SequenceReproducesTheCpuPassesThroughRenderBokeh) {
  RecordingScript script;
  script.program = &testing::RunEmulatedStage;
  SharedGpuBackend backend(RecordingFactory(log_, script));
  for (const SettingsCase& c : kSettings) {
    SCOPED_TRACE(c.name);
    BokehSettings s;
    s.radius = c.radius;
    s.aspect = c.aspect;
    s.highlightGain = c.gain;
    s.lumaThreshold = c.threshold;
    s.lumaSoftness = 0.2f;
    s.chromaOffset = c.chroma;
    s.quality = 0;
    s.repeatEdgePixels = c.repeatEdgePixels;

    InstallGpuBackend(nullptr);
    const std::vector<float> cpu = CpuRender(s, c.pixelAspect);
    InstallGpuBackend(&backend);
    log_->Clear();
    const std::vector<float> gpu = Render(s, c.pixelAspect);
    EXPECT_FALSE(backend.Failed());
    EXPECT_FALSE(log_->Matching("dispatch [1 2 3] -> [0]").empty());
    // The emulated shader runs the scalar gather; the CPU path may run the vectorised one, which sums the
    // taps of a row in another order and rounds the sample positions once per row. Both agree to a few float
    // ulps of the frame's values; a wrong stage, slot or blur moves pixels by orders of magnitude more.
    ASSERT_EQ(gpu.size(), cpu.size());
    for (size_t i = 0; i < gpu.size(); ++i) {
      ASSERT_NEAR(gpu[i], cpu[i], test::FastTolerance(cpu[i], 1.0)) << "value " << i;
    }
  }
}

struct FailureCase {
  const char* name;
  const char* failAt;  // empty: the device cannot be made at all
  bool contextKept;
};

// Whatever fails, the frame comes out as the CPU renders it, the flag is set and the GPU is left alone until
// the global set-down, after which it is tried again.
TEST_F(GpuPipeline, AnyGpuFailureGivesTheCpuFrameUntilTheGlobalSetDown) {
  const FailureCase cases[] = {
      {"no_shader_bytecode", "", false},
      {"texture_allocation", "texture 2", true},
      {"readback", "map", true},
  };
  BokehSettings s;
  s.radius = 5.0f;
  s.quality = 0;
  const std::vector<float> cpu = CpuRender(s);
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    releaseGpuContext();
    std::atomic<int> devicesMade{0};
    const auto makeRecording = RecordingFactory(log_, testing::FailAt(c.failAt));
    SharedGpuBackend backend([&]() -> std::unique_ptr<GpuDevice> {
      ++devicesMade;
      if (*c.failAt == '\0') {
        throw std::runtime_error("GPU shader initialization failed");
      }
      return makeRecording();
    });
    InstallGpuBackend(&backend);

    EXPECT_EQ(Render(s), cpu);
    EXPECT_TRUE(backend.Failed());
    EXPECT_EQ(backend.HasContext(), c.contextKept);
    log_->Clear();
    EXPECT_EQ(Render(s), cpu);
    EXPECT_EQ(devicesMade.load(), 1);
    EXPECT_TRUE(log_->Lines().empty()) << "the GPU was touched after the failure";

    releaseGpuContext();
    EXPECT_FALSE(backend.Failed());
    EXPECT_FALSE(backend.HasContext());
    EXPECT_EQ(Render(s), cpu);
    EXPECT_EQ(devicesMade.load(), 2);
    InstallGpuBackend(nullptr);
  }
}

TEST_F(GpuPipeline, CpuProcessingNeverCreatesAContext) {
  std::atomic<int> devicesMade{0};
  SharedGpuBackend backend([&]() -> std::unique_ptr<GpuDevice> {
    ++devicesMade;
    return RecordingFactory(log_)();
  });
  InstallGpuBackend(&backend);
  BokehSettings s;
  s.radius = 5.0f;
  s.quality = 0;
  CpuRender(s);
  EXPECT_EQ(devicesMade.load(), 0);
  EXPECT_FALSE(backend.HasContext());
  EXPECT_FALSE(backend.Failed());
}

}  // namespace
}  // namespace morix
