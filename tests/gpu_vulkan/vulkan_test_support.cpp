/*
 * Builds what the Vulkan tests start from: the device's name, a backend whose device can be made
 * to fail at a chosen step, and synthetic host images. The image builders fill the whole frame
 * first and then, where they add highlights, overwrite pixels, so a later write wins. Pixel values
 * follow from the arguments alone, so a failing frame can be made again.
 */
#include "tests/gpu_vulkan/vulkan_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu/vulkan/vulkan_spirv.h"

namespace morix::testing {

const std::string& TestDeviceName() {
  // Queried on the first call and kept, so every test that decides on skipping sees the same
  // answer.
  static const std::string name = DescribeVulkanDevice(true);
  return name;
}

std::unique_ptr<SharedGpuBackend> MakeTestBackend(VulkanStep failAt) {
  // The lambda takes failAt by copy, so it stays valid if it runs after this function has
  // returned.
  return std::make_unique<SharedGpuBackend>([failAt] {
    VulkanDeviceOptions options;
    options.allowSoftware = true;
    return MakeVulkanDeviceFailingAt(VulkanShaderSpirv(), options, failAt);
  });
}

HostImage Scene(int32_t width, int32_t height, PixelDepth depth) {
  HostImage image(width, height, depth);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const float u = static_cast<float>(x) / static_cast<float>(width);
      const float v = static_cast<float>(y) / static_cast<float>(height);
      image.SetStraight(x, y, 0.2f + 0.6f * u, 0.3f + 0.5f * v, 0.5f - 0.3f * u * v,
                        x < width / 6 ? 0.6f : 1.0f);
    }
  }
  // Only Float32 gets values above 1: the first highlight is 3, 2.7, 2.4 there and 1, 0.9, 0.8 in
  // the other depths.
  const float peak = depth == PixelDepth::Float32 ? 3.0f : 1.0f;
  image.SetStraight(width / 4, height / 3, peak, 0.9f * peak, 0.8f * peak, 1.0f);
  image.SetStraight(width / 2, height / 2, 0.95f, peak, 0.9f, 0.8f);
  image.SetStraight(3 * width / 4, 2 * height / 3, 0.9f, 0.9f, peak, 0.5f);
  image.SetStraight(width - 1, 0, 1.0f, 1.0f, 1.0f, 1.0f);
  image.SetStraight(0, height - 1, 0.0f, 0.0f, 0.0f, 0.0f);
  return image;
}

HostImage HdrSpots(int32_t width, int32_t height) {
  HostImage image(width, height, PixelDepth::Float32);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      if (x < width / 3) {
        image.SetStraight(x, y, 0.004f, 0.003f, 0.002f, 1.0f);
      } else if (x < 2 * width / 3) {
        image.SetStraight(x, y, 0.18f, 0.2f, 0.22f, 1.0f);
      } else {
        image.SetStraight(x, y, 0.6f, 0.45f, 0.3f, 0.7f);
      }
    }
  }
  const float peaks[] = {300.0f, 120.0f, 40.0f, 8.0f, 1.0f};
  int n = 0;
  for (int32_t y = 7; y < height; y += 23) {
    // n runs on across the rows, and 5 peaks against 3 size steps repeat only after 15 spots, so
    // in a large enough frame each peak comes both as a single pixel and as a block.
    for (int32_t x = 5 + (y % 3) * 11; x < width; x += 31, ++n) {
      const float v = peaks[n % 5];
      const int32_t size = n % 3 == 0 ? 2 : 1;
      for (int32_t j = y; j < std::min(y + size, height); ++j) {
        for (int32_t i = x; i < std::min(x + size, width); ++i)
          image.SetStraight(i, j, v, 0.8f * v, 0.6f * v, 1.0f);
      }
    }
  }
  return image;
}

HostImage HugeOverThinAlpha(int32_t width, int32_t height) {
  HostImage image(width, height, PixelDepth::Float32);
  constexpr float kAlpha = 1e-4f;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const float u = static_cast<float>(x) / static_cast<float>(width);
      const float v = static_cast<float>(y) / static_cast<float>(height);
      if (x < width / 2) {
        // Straight values of 1e37 that vary from pixel to pixel, so every fraction counts.
        const float huge = 1e37f * (1.0f + u + 0.5f * v);
        // Straight values stay under 3.2e37, within float range: huge is below 2e37 in this half,
        // and blue's factor is at most 0.4 + 0.3 * 4 = 1.6.
        image.SetStraight(x, y, huge, 0.7f * huge, (0.4f + 0.3f * ((x + y) % 5)) * huge, kAlpha);
      } else {
        image.SetStraight(x, y, 0.2f + 0.6f * u, 0.3f + 0.5f * v, 0.5f, 1.0f);
      }
    }
  }
  return image;
}

}  // namespace morix::testing
