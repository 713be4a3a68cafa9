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

// The creation steps, in order, with the message a failure at each throws.
enum class VulkanStep {
  Instance,        // "Vulkan initialization failed"
  PhysicalDevice,  // "No hardware GPU available" (or "No Vulkan GPU available" when software is allowed)
  Device,          // "Vulkan GPU initialization failed" (logical device and compute queue)
  Program,         // "GPU shader initialization failed" (module, descriptor layout, pipeline)
  Sampler,         // "GPU sampler initialization failed"
  ConstantBuffer,  // "GPU constant buffer allocation failed"
  Commands,        // "GPU command buffer initialization failed" (pool, buffer, fence, descriptor sets)
  None,
};

struct VulkanDeviceOptions {
  bool allowSoftware = false;  // CPU-type devices (software emulations) may be chosen, after any hardware
  VulkanStep failAt = VulkanStep::None;  // tests: fail at this step as if the API had refused it
};

// Makes the device in the steps above from `spirv` (VulkanShaderSpirv in the program); the first failure
// throws std::runtime_error with its message, releasing everything made before it. The device records the
// frame's work into one command buffer, submits it at SubmitFrame and polls its fence in MapReadback; a
// step the API refuses while recording or submitting makes MapReadback report Failed, so the pass sequence
// throws and the frame goes to the CPU. Not thread-safe; the context's render lock guards it.
std::unique_ptr<GpuDevice> MakeVulkanDevice(std::span<const std::byte> spirv,
                                            const VulkanDeviceOptions& options);

// The name of the device that MakeVulkanDevice would choose with `allowSoftware`, or empty when there is no
// instance or no qualifying device. For diagnostics (the command line's --verbose) and test skips.
std::string DescribeVulkanDevice(bool allowSoftware);

}  // namespace morix
