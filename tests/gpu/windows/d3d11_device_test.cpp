// The real Direct3D 11 code, run where Windows (or Wine) provides it. Without a cs_5_0 compiler the build
// embeds no bytecode, so a context cannot be completed here; these tests check every step up to the shader,
// and that the pipeline then renders the frame on the CPU.

#include "gpu/d3d11/d3d11_device.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/api/gpu_backend.h"
#include "engine/api/render_bokeh.h"
#include "engine/kernel/bokeh_kernel.h"
#include "gpu/d3d11/d3d11_backend.h"
#include "gpu/d3d11/d3d11_device_testing.h"
#include "gpu/gpu_context.h"
#include "gpu/layer_plan.h"
#include "gpu/shader_bytecode.h"
#include "tests/engine/test_images.h"

namespace morix {
namespace {

std::string CreationError(std::span<const std::byte> bytecode) {
  try {
    MakeD3D11Device(bytecode);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "no error";
}

TEST(D3D11Device, EnumeratesAHardwareAdapter) {
  const std::vector<AdapterDesc> adapters = DescribeD3D11Adapters();
  ASSERT_FALSE(adapters.empty());
  EXPECT_TRUE(ChooseAdapter(adapters).has_value()) << "only software adapters";
}

// Factory, adapter and device succeed; the empty program is the first step that fails.
TEST(D3D11Device, WithoutBytecodeCreationFailsAtTheShaderStep) {
  EXPECT_EQ(CreationError({}), "GPU shader initialization failed");
  const std::byte notAProgram[16] = {};
  EXPECT_EQ(CreationError(notAProgram), "GPU shader initialization failed");
}

TEST(D3D11Device, EmbeddedProgramMakesAContextOnlyWhenTheBuildHadACompiler) {
  if (ComputeShaderBytecode().empty()) {
    EXPECT_EQ(CreationError(ComputeShaderBytecode()), "GPU shader initialization failed");
  } else {
    EXPECT_EQ(CreationError(ComputeShaderBytecode()), "no error");
  }
}

WorkImage Pattern(int32_t width, int32_t height) {
  WorkImage image(width, height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const auto base = static_cast<float>(y * 1000 + x * 10);
      image.At(x, y) = {base + 1, base + 2, base + 3, 0.25f};
    }
  }
  return image;
}

// The steps that need no program, on the real device: textures and views made, remade for a new size and
// reused for the same one, the upload, a copy between slots and the readback with the driver's row pitch.
TEST(D3D11Device, TexturesUploadCopiesAndReadbackWork) {
  std::unique_ptr<GpuDevice> device = MakeD3D11DeviceWithoutProgram();
  const WorkImage input = Pattern(37, 19);  // an odd width, so the driver may pad the rows
  for (int slot = 0; slot < kTextureSlotCount; ++slot) {
    ASSERT_TRUE(device->CreateTexture(slot, 37, 19));
    ASSERT_TRUE(device->CreateSourceView(slot));
    ASSERT_TRUE(device->CreateOutputView(slot));
  }
  ASSERT_TRUE(device->CreateReadbackTexture(37, 19));
  device->BeginFrame();
  device->UploadImage(kImageSlot, input.pixels, 37 * sizeof(RgbaF));
  device->CopyTexture(kImageSlot, kScratchSlot);
  device->StartReadback(kScratchSlot);
  device->SubmitFrame();

  ReadbackRows rows;
  ReadbackState state = ReadbackState::StillDrawing;
  for (int poll = 0; poll < 10000 && state == ReadbackState::StillDrawing; ++poll) {
    state = device->MapReadback(rows);
    if (state == ReadbackState::StillDrawing) {
      device->WaitBeforeNextPoll();
    }
  }
  ASSERT_EQ(state, ReadbackState::Ready);
  ASSERT_GE(rows.rowPitch, 37 * sizeof(RgbaF));
  for (int32_t y = 0; y < 19; ++y) {
    const auto* row = reinterpret_cast<const RgbaF*>(rows.data + static_cast<size_t>(y) * rows.rowPitch);
    EXPECT_EQ(std::vector<RgbaF>(row, row + 37), std::vector<RgbaF>(input.Row(y), input.Row(y) + 37))
        << "row " << y;
  }
  device->UnmapReadback();
}

// The whole pass sequence on the real device. With no program the dispatches change nothing, and with no
// blur there is no copy, so the image read back is the one uploaded, whatever the size.
TEST(D3D11Device, PassSequenceRunsOnTheRealDevice) {
  GpuContext context(MakeD3D11DeviceWithoutProgram());
  for (const auto& [width, height] :
       {std::pair{37, 19}, std::pair{37, 19}, std::pair{64, 8}, std::pair{1, 1}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const WorkImage input = Pattern(width, height);
    WorkImage output;
    MorixConstants k;
    k.count = 9;
    ASSERT_TRUE(context.render(input, output, k, SourceFrame{}));
    EXPECT_EQ(output.width, width);
    EXPECT_EQ(output.pixels, input.pixels);
  }
}

// Depth of field's sequence on the real device: its eight more textures, the second constant buffer and its
// uploads, the dispatches that read six textures, twice at one size and again at another. With no program
// the dispatches change nothing; the levels here (0, 1, 2 and 3 px) have no smoothing blur, so nothing is
// copied into the image slot, and the image read back from it is the one uploaded.
TEST(D3D11Device, LayeredPassSequenceRunsOnTheRealDevice) {
  GpuContext context(MakeD3D11DeviceWithoutProgram());
  for (const auto& [width, height] : {std::pair{37, 19}, std::pair{37, 19}, std::pair{16, 9}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    DefocusField field{width, height, {}, {}};
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const float r = x < width / 2 ? 0.0f : 3.0f;
        field.depth.push_back(r);
        field.scale.push_back(r / 3.0f);
      }
    }
    BokehSettings settings;
    settings.radius = 3.0f;
    SourceFrame frame;
    frame.frameWidth = width;
    frame.frameHeight = height;
    const LayerPlan plan = PlanLayers(field, settings, frame);
    ASSERT_EQ(plan.passes.size(), 2u);
    ASSERT_EQ(plan.passes.back().kernel.tapsX + plan.passes.back().kernel.tapsY, 0u);
    const WorkImage input = Pattern(width, height);
    WorkImage output;
    MorixConstants k = BuildMorixConstants(width, height, settings, frame);
    ASSERT_TRUE(context.renderLayers(input, plan, k, output, SourceFrame{}));
    EXPECT_EQ(output.width, width);
    EXPECT_EQ(output.pixels, input.pixels);
  }
}

// A float frame whose every pixel is opaque, with a ramp of red against green that repeats every 97 floats.
test::HostImage Gradient(int32_t width, int32_t height) {
  test::HostImage image(width, height, PixelDepth::Float32);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const float v = static_cast<float>((static_cast<size_t>(y) * width + x) * 4 % 97) / 97.0f;
      image.SetStraight(x, y, v, 1.0f - v, 0.5f, 1.0f);
    }
  }
  return image;
}

std::vector<float> Render(BokehSettings settings) {
  const test::HostImage source = Gradient(40, 30);
  test::HostImage destination(40, 30, PixelDepth::Float32);
  destination.FillFloats(-1.0f);
  SourceFrame frame;
  frame.frameWidth = 40;
  frame.frameHeight = 30;
  EXPECT_TRUE(RenderBokeh(source.view, destination.view, settings, frame).complete);
  return destination.Floats();
}

// The plug-in's backend on this machine: without bytecode the first frame tries the GPU, fails over to the
// CPU with the CPU's very frame and sets the flag; the global set-down clears it so the GPU is tried again.
TEST(D3D11Backend, FrameRendersOnTheCpuWhenTheContextCannotBeMade) {
  if (!ComputeShaderBytecode().empty()) {
    GTEST_SKIP() << "this build embeds a program; the context is made";
  }
  BokehSettings settings;
  settings.radius = 4.0f;
  settings.quality = 0;
  settings.processing = ProcessingMode::Cpu;
  const std::vector<float> cpu = Render(settings);

  InstallD3D11GpuBackend();
  releaseGpuContext();
  settings.processing = ProcessingMode::Auto;
  EXPECT_EQ(Render(settings), cpu);
  EXPECT_TRUE(InstalledGpuBackend()->Failed());
  EXPECT_EQ(Render(settings), cpu);
  releaseGpuContext();
  EXPECT_FALSE(InstalledGpuBackend()->Failed());
  EXPECT_EQ(Render(settings), cpu);
  EXPECT_TRUE(InstalledGpuBackend()->Failed());
  releaseGpuContext();
  InstallGpuBackend(nullptr);
}

}  // namespace
}  // namespace morix
