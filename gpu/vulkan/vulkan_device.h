#pragma once

// The Vulkan device behind the GPU pass sequence: instance, physical device, compute queue, the compute
// program with its descriptor sets, sampler and constant buffer, the five frame-size images with their
// views, the upload and readback buffers, one command buffer per frame and its fence.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "gpu/gpu_device.h"
#include "gpu/vulkan/vulkan_device_choice.h"

namespace morix {

struct VulkanDeviceOptions {
  bool allowSoftware = false;  // CPU-type devices (software emulations) may be chosen, after any hardware
};

// Makes the device from `spirv` (VulkanShaderSpirv in the program) in these steps, each with the message a
// failure at it throws as std::runtime_error, releasing everything made before it: the instance ("Vulkan
// initialization failed"), the physical device ("No hardware GPU available", or "No Vulkan GPU available"
// when software is allowed), the logical device and compute queue ("Vulkan GPU initialization failed"),
// the program ("GPU shader initialization failed"), the sampler ("GPU sampler initialization failed"), the
// constant buffer ("GPU constant buffer allocation failed") and the commands ("GPU command buffer
// initialization failed"). The device records the
// frame's work into one command buffer, submits it at SubmitFrame and polls its fence in MapReadback; a
// step the API refuses while recording or submitting makes MapReadback report Failed, so the pass sequence
// throws and the frame goes to the CPU. Not thread-safe; the context's render lock guards it.
std::unique_ptr<GpuDevice> MakeVulkanDevice(std::span<const std::byte> spirv,
                                            const VulkanDeviceOptions& options);

// The name of the device that MakeVulkanDevice would choose with `allowSoftware`, or empty when there is no
// instance or no qualifying device. For diagnostics (the command line's --verbose) and test skips.
std::string DescribeVulkanDevice(bool allowSoftware);

}  // namespace morix
