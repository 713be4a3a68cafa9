// The Vulkan device's failure and concurrency behaviour: every creation step failing, a stop at each point
// the render asks, a size change between frames and two threads on the one context.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/api/gpu_backend.h"
#include "engine/api/render_bokeh.h"
#include "engine/kernel/bokeh_kernel.h"
#include "gpu/vulkan/vulkan_spirv.h"
#include "tests/gpu_vulkan/vulkan_test_support.h"

namespace morix {
namespace {

using testing::HostImage;
using testing::Scene;

class VulkanDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::TestDeviceName().empty()) {
      GTEST_SKIP() << "no Vulkan device (install mesa-vulkan-drivers for the software one)";
    }
    releaseGpuContext();
  }
  void TearDown() override {
    InstallGpuBackend(nullptr);
    releaseGpuContext();
  }

  static BokehSettings Settings() {
    BokehSettings s;
    s.radius = 6.0f;
    s.highlightGain = 1.0f;
    s.lumaThreshold = 0.4f;
    s.chromaOffset = 3.0f;
    s.quality = 4;
    s.customSamples = 40;
    return s;
  }

  // RenderBokeh of the scene at width x height (float) with `processing`.
  static HostImage Render(int32_t width, int32_t height, ProcessingMode processing) {
    HostImage in = Scene(width, height, PixelDepth::Float32);
    HostImage out(width, height, PixelDepth::Float32);
    SourceFrame frame;
    frame.frameWidth = width;
    frame.frameHeight = height;
    BokehSettings s = Settings();
    s.processing = processing;
    EXPECT_TRUE(RenderBokeh(in.view, out.view, s, frame).complete);
    return out;
  }
};

struct StepCase {
  VulkanStep step;
  const char* message;
};

// Each creation step refused in turn: its message, then through the pipeline the CPU frame with the failure
// flag set and no context kept, until the global set-down clears the flag.
TEST_F(VulkanDeviceTest, EachCreationStepFailsWithItsMessageAndTheFrameGoesToTheCpu) {
  const StepCase cases[] = {
      {VulkanStep::Instance, "Vulkan initialization failed"},
      {VulkanStep::PhysicalDevice, "No Vulkan GPU available"},
      {VulkanStep::Device, "Vulkan GPU initialization failed"},
      {VulkanStep::Program, "GPU shader initialization failed"},
      {VulkanStep::Sampler, "GPU sampler initialization failed"},
      {VulkanStep::ConstantBuffer, "GPU constant buffer allocation failed"},
      {VulkanStep::Commands, "GPU command buffer initialization failed"},
  };
  const HostImage cpu = Render(23, 17, ProcessingMode::Cpu);
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.message);
    VulkanDeviceOptions options;
    options.allowSoftware = true;
    try {
      MakeVulkanDeviceFailingAt(VulkanShaderSpirv(), options, c.step);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }

    const auto backend = testing::MakeTestBackend(c.step);
    InstallGpuBackend(backend.get());
    EXPECT_EQ(Render(23, 17, ProcessingMode::Auto).bytes, cpu.bytes);
    EXPECT_TRUE(backend->Failed());
    EXPECT_FALSE(backend->HasContext());
    releaseGpuContext();
    EXPECT_FALSE(backend->Failed());
    InstallGpuBackend(nullptr);
  }
}

TEST_F(VulkanDeviceTest, EmptyProgramIsAShaderFailure) {
  VulkanDeviceOptions options;
  options.allowSoftware = true;
  EXPECT_THROW(
      {
        try {
          MakeVulkanDevice({}, options);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "GPU shader initialization failed");
          throw;
        }
      },
      std::runtime_error);
}

struct StopAt {
  int calls = 0;
  int stopAt = 0;
  static bool Ask(void* data) {
    auto* self = static_cast<StopAt*>(data);
    return ++self->calls >= self->stopAt;
  }
};

// A stop at each query in turn (a frame abandoned after recording, after submitting or after reading back)
// returns false and leaves the device fit for the next frame, which equals an uninterrupted one.
TEST_F(VulkanDeviceTest, StopAtEachQueryLeavesTheDeviceFitForTheNextFrame) {
  const auto backend = testing::MakeTestBackend();
  const HostImage source = Scene(37, 21, PixelDepth::Float32);
  WorkImage work(source.view.width, source.view.height);
  for (int32_t y = 0; y < source.view.height; ++y) {
    for (int32_t x = 0; x < source.view.width; ++x) {
      work.pixels[static_cast<size_t>(y) * source.view.width + x] = {
          source.Channel(x, y, 1), source.Channel(x, y, 2), source.Channel(x, y, 3), source.Channel(x, y, 0)};
    }
  }
  const MorixConstants record = BuildMorixConstants(work.width, work.height, Settings(), SourceFrame{});
  const auto render = [&](SourceFrame frame, WorkImage& result) {
    MorixConstants k = record;
    return backend->Render(work, result, k, frame);
  };
  WorkImage reference;
  ASSERT_TRUE(render(SourceFrame{}, reference));

  int stops = 0;
  for (int stopAt = 1;; ++stopAt) {
    SCOPED_TRACE(stopAt);
    StopAt query{0, stopAt};
    SourceFrame frame;
    frame.abortCheck = &StopAt::Ask;
    frame.abortData = &query;
    WorkImage stopped;
    const bool finished = render(frame, stopped);
    WorkImage next;
    ASSERT_TRUE(render(SourceFrame{}, next));
    EXPECT_EQ(next.pixels, reference.pixels);
    if (finished) {
      break;
    }
    ++stops;
    ASSERT_LT(stopAt, 100) << "the render never finished";
  }
  // Taking the lock, after the pre-blur and at the end at least (the readback wait may not poll at all).
  EXPECT_GE(stops, 3);
}

// New images for a new size, and the old size again, each equal to a fresh context's frame of that size.
TEST_F(VulkanDeviceTest, SizeChangeBetweenFramesRemakesTheImages) {
  const auto backend = testing::MakeTestBackend();
  InstallGpuBackend(backend.get());
  const HostImage wide = Render(67, 45, ProcessingMode::Auto);
  const HostImage tall = Render(19, 70, ProcessingMode::Auto);
  const HostImage wideAgain = Render(67, 45, ProcessingMode::Auto);
  ASSERT_FALSE(backend->Failed());
  EXPECT_EQ(wideAgain.bytes, wide.bytes);

  releaseGpuContext();
  EXPECT_EQ(Render(19, 70, ProcessingMode::Auto).bytes, tall.bytes);
  EXPECT_FALSE(backend->Failed());
}

// Two threads rendering at once through the one context, each its own size, get what one thread gets alone.
TEST_F(VulkanDeviceTest, TwoThreadsRenderAtOnceThroughTheOneContext) {
  const auto backend = testing::MakeTestBackend();
  InstallGpuBackend(backend.get());
  const HostImage a = Render(40, 24, ProcessingMode::Auto);
  const HostImage b = Render(24, 40, ProcessingMode::Auto);
  std::vector<HostImage> resultsA, resultsB;
  std::thread first([&] {
    for (int i = 0; i < 3; ++i) resultsA.push_back(Render(40, 24, ProcessingMode::Auto));
  });
  std::thread second([&] {
    for (int i = 0; i < 3; ++i) resultsB.push_back(Render(24, 40, ProcessingMode::Auto));
  });
  first.join();
  second.join();
  EXPECT_FALSE(backend->Failed());
  for (const HostImage& r : resultsA) EXPECT_EQ(r.bytes, a.bytes);
  for (const HostImage& r : resultsB) EXPECT_EQ(r.bytes, b.bytes);
}

}  // namespace
}  // namespace morix
