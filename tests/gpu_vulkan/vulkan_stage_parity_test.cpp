// Single stages of the compute program on a real Vulkan device (lavapipe here) against the CPU reference
// passes, each from the same input: a formula that drifts on one side shows here even where a whole frame,
// whose stages magnify one another's roundings, would hide it.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>

#include "engine/kernel/bokeh_kernel.h"
#include "engine/reference/blur_pass.h"
#include "engine/reference/gather_pass.h"
#include "engine/reference/prefilter_pass.h"
#include "engine/runtime/work_image.h"
#include "gpu/gpu_device.h"
#include "gpu/vulkan/vulkan_device.h"
#include "gpu/vulkan/vulkan_spirv.h"
#include "tests/engine/fast_tolerance.h"
#include "tests/gpu_vulkan/vulkan_test_support.h"

namespace morix {
namespace {

// The two paths evaluate a few formulas in different orders (luma, the blur weights and their
// normalisation; see engine/kernel/bokeh_formulas.h), and the device's exp and division need not round as the
// C library's do: a few float roundings apart, about 1e-6 of the value. Below 1e-3 the bound stays at 1e-9,
// where near-zero values would make a relative bound meaningless.
constexpr float kRelative = 1e-6f;
constexpr float kFloor = 1e-3f;

// Straight colours from 0 to 3 (so the boost reaches far beyond 5), alpha from 0 to 1 with a tenth of the
// pixels fully transparent and some nearly so; premultiplied. 37 x 23 leaves partial thread groups.
WorkImage StageInput(uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> colour(0.0f, 3.0f);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  WorkImage image(37, 23);
  for (RgbaF& p : image.pixels) {
    const float pick = unit(random);
    const float a = pick < 0.1f ? 0.0f : pick < 0.15f ? 1e-6f * unit(random) : unit(random);
    p = {colour(random) * a, colour(random) * a, colour(random) * a, a};
  }
  return image;
}

// One device with every frame texture made for `width` x `height`.
class StageDevice {
 public:
  StageDevice(int32_t width, int32_t height)
      : width_(static_cast<uint32_t>(width)), height_(static_cast<uint32_t>(height)) {
    VulkanDeviceOptions options;
    options.allowSoftware = true;
    device_ = MakeVulkanDevice(VulkanShaderSpirv(), options);
    for (int slot = 0; slot < kTextureSlotCount; ++slot) {
      if (!device_->CreateTexture(slot, width_, height_) || !device_->CreateSourceView(slot) ||
          !device_->CreateOutputView(slot)) {
        throw std::runtime_error("texture");
      }
    }
    if (!device_->CreateReadbackTexture(width_, height_)) throw std::runtime_error("readback texture");
  }

  // Uploads `image` into texture `slot`, in a frame of its own (the device stages one upload per frame).
  void Upload(int slot, const WorkImage& image) {
    device_->BeginFrame();
    device_->UploadImage(slot, image.pixels, width_ * sizeof(RgbaF));
    device_->SubmitFrame();
  }

  // Uploads `input` into the image slot, runs `stage` once from `sources` into `outputs` and reads `result`
  // back.
  WorkImage Run(const WorkImage& input, MorixConstants k, uint32_t stage, std::span<const int> sources,
                std::span<const int> outputs, int result) {
    Upload(kImageSlot, input);
    return Run(k, stage, sources, outputs, result);
  }

  // Runs `stage` once on the textures as they are and reads `result` back.
  WorkImage Run(MorixConstants k, uint32_t stage, std::span<const int> sources, std::span<const int> outputs,
                int result) {
    device_->BeginFrame();
    device_->BindProgram();
    k.width = width_;
    k.height = height_;
    k.stage = stage;
    device_->UploadConstants(k);
    device_->Dispatch(sources, outputs, (width_ + kGroupWidth - 1) / kGroupWidth,
                      (height_ + kGroupHeight - 1) / kGroupHeight);
    device_->StartReadback(result);
    device_->SubmitFrame();
    ReadbackRows rows;
    ReadbackState state;
    while ((state = device_->MapReadback(rows)) == ReadbackState::StillDrawing) device_->WaitBeforeNextPoll();
    WorkImage out(static_cast<int32_t>(width_), static_cast<int32_t>(height_));
    EXPECT_EQ(state, ReadbackState::Ready);
    if (state != ReadbackState::Ready) return out;
    for (uint32_t y = 0; y < height_; ++y) {
      std::memcpy(out.Row(static_cast<int32_t>(y)), rows.data + y * rows.rowPitch, width_ * sizeof(RgbaF));
    }
    device_->UnmapReadback();
    return out;
  }

 private:
  uint32_t width_;
  uint32_t height_;
  std::unique_ptr<GpuDevice> device_;
};

class VulkanStageParity : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::TestDeviceName().empty()) {
      GTEST_SKIP() << "no Vulkan device (install mesa-vulkan-drivers for the software one)";
    }
  }
};

struct PrefilterCase {
  const char* name;
  float gain, threshold, softness;
};

constexpr PrefilterCase kPrefilterCases[] = {
    {"no_boost_no_mask", 0.0f, 0.0f, 0.1f},
    {"boost", 4.0f, 0.0f, 0.1f},
    {"boost_and_soft_mask", 4.0f, 0.3f, 0.2f},
    {"large_gain_narrow_ramp", 1000.0f, 0.8f, 0.05f},
};

TEST_F(VulkanStageParity, PrefilterMatchesTheReferencePlanes) {
  const WorkImage input = StageInput(18);
  StageDevice device(input.width, input.height);
  constexpr std::array<int, 1> kSources = {kImageSlot};
  constexpr std::array<int, 3> kOutputs = {kPlaneASlot, kPlaneBSlot, kPlaneCSlot};
  for (const PrefilterCase& c : kPrefilterCases) {
    SCOPED_TRACE(c.name);
    MorixConstants k{};
    k.gain = c.gain;
    k.threshold = c.threshold;
    k.softness = c.softness;
    const PlaneSet cpu = Prefilter(input, k);
    const WorkImage* planes[3] = {&cpu.planeA, &cpu.planeB, &cpu.planeC};
    for (int i = 0; i < 3; ++i) {
      const WorkImage gpu = device.Run(input, k, kStagePrefilter, kSources, kOutputs, kOutputs[size_t(i)]);
      // Plane C carries the highlight mask, a smoothstep of the luma over a ramp of width d: the two luma
      // orders' difference reaches it multiplied by the ramp's slope, up to 1.5 / d.
      const float relative =
          i == 2 && c.threshold > 0.0f ? kRelative * (1.0f + 1.5f / c.softness) : kRelative;
      const float worst = test::WorstOf(gpu, *planes[i], relative, kFloor).ratio;
      std::printf("%-24s plane %c: worst %.3g of the bound\n", c.name, "ABC"[i], worst);
      EXPECT_LE(worst, 1.0f) << "plane "
                             << "ABC"[i];
    }
  }
}

struct BlurCase {
  const char* name;
  uint32_t taps;
  float sigma;
};

// The pre-blur's narrow widths and the post-blur's wider ones, with one wider than the image's height.
constexpr BlurCase kBlurCases[] = {
    {"pre_blur_one_tap", 1, 0.05f},
    {"pre_blur_three_taps", 3, 1.2f},
    {"post_blur", 9, 3.5f},
    {"wider_than_the_image", 30, 12.0f},
};

TEST_F(VulkanStageParity, BlurStagesMatchTheReferenceBlur) {
  const WorkImage input = StageInput(19);
  StageDevice device(input.width, input.height);
  constexpr std::array<int, 1> kSources = {kImageSlot};
  constexpr std::array<int, 1> kOutputs = {kScratchSlot};
  for (const BlurCase& c : kBlurCases) {
    for (const Axis axis : {Axis::X, Axis::Y}) {
      SCOPED_TRACE(std::string(c.name) + (axis == Axis::X ? " along x" : " along y"));
      MorixConstants k{};
      k.blurTaps = c.taps;
      k.blurSigma = c.sigma;
      const uint32_t stage = axis == Axis::X ? kStageBlurHorizontal : kStageBlurVertical;
      const WorkImage gpu = device.Run(input, k, stage, kSources, kOutputs, kScratchSlot);
      WorkImage cpu(input.width, input.height);
      cpu.pixels.assign(input.pixels.begin(), input.pixels.end());
      PixelVector scratch;
      BlurAxis(cpu, c.taps, c.sigma, axis, scratch);
      const float worst = test::WorstOf(gpu, cpu, kRelative, kFloor).ratio;
      std::printf("%-24s %s: worst %.3g of the bound\n", c.name, axis == Axis::X ? "x" : "y", worst);
      EXPECT_LE(worst, 1.0f);
    }
  }
}

struct GatherCase {
  const char* name;
  float radius, aspect, chroma, gain, threshold;
  int32_t taps;
};

// Taps that reach past every edge (the 37 x 23 image is smaller than the largest radius), the chroma spread
// on and off, an elliptical kernel, and the highlight mask on and off; the gains make the highlights'
// planes tens of millions of times the ordinary pixels', so a sample's fraction shows in its neighbours.
constexpr GatherCase kGatherCases[] = {
    {"small_plain", 3.0f, 1.0f, 0.0f, 0.0f, 0.0f, 9},
    {"spread_and_mask", 9.0f, 1.0f, 5.0f, 4.0f, 0.4f, 300},
    {"hdr_wide", 30.0f, 0.7f, 1.0f, 50.0f, 0.4f, 1000},
    {"hdr_no_mask", 14.0f, 1.6f, 3.0f, 50.0f, 0.0f, 500},
};

// The gather on the reference planes of an input with HDR spots, against the reference gather of the same
// planes: both interpolate in float from the same positions and sum in the same order, so only the gather's
// last step (evaluated in two orders, see engine/kernel/bokeh_formulas.h) and the device's division are left.
TEST_F(VulkanStageParity, GatherMatchesTheReferenceGather) {
  WorkImage input = StageInput(20);
  for (int32_t i = 0; i < input.width * input.height; i += 17) {
    const float v = i % 3 == 0 ? 300.0f : 40.0f;
    input.pixels[static_cast<size_t>(i)] = {v, 0.8f * v, 0.6f * v, 1.0f};
  }
  StageDevice device(input.width, input.height);
  constexpr std::array<int, 3> kSources = {kPlaneASlot, kPlaneBSlot, kPlaneCSlot};
  constexpr std::array<int, 1> kOutputs = {kImageSlot};
  for (const GatherCase& c : kGatherCases) {
    SCOPED_TRACE(c.name);
    BokehSettings s;
    s.radius = c.radius;
    s.aspect = c.aspect;
    s.chromaOffset = c.chroma;
    s.highlightGain = c.gain;
    s.lumaThreshold = c.threshold;
    s.quality = 4;
    s.customSamples = c.taps;
    SourceFrame frame;
    frame.frameWidth = input.width;
    frame.frameHeight = input.height;
    const MorixConstants k = BuildMorixConstants(input.width, input.height, s, frame);
    const PlaneSet planes = Prefilter(input, k);
    device.Upload(kPlaneASlot, planes.planeA);
    device.Upload(kPlaneBSlot, planes.planeB);
    device.Upload(kPlaneCSlot, planes.planeC);
    const WorkImage gpu = device.Run(k, kStageGather, kSources, kOutputs, kImageSlot);
    WorkImage cpu(input.width, input.height);
    for (int32_t y = 0; y < cpu.height; ++y) GatherRow(planes, k, cpu, y);
    const float worst = test::WorstOf(gpu, cpu, kRelative, kFloor).ratio;
    std::printf("%-24s worst %.3g of the bound\n", c.name, worst);
    EXPECT_LE(worst, 1.0f);
  }
}

}  // namespace
}  // namespace morix
