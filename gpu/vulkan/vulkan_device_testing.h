#pragma once

// For tests only: a Vulkan device that fails at a chosen creation step as if the API had refused it, so that
// each step's message and the fall back to the CPU can be checked on any machine. Production code makes its
// devices with MakeVulkanDevice and never names a step.

#include <cstddef>
#include <memory>
#include <span>

#include "gpu/gpu_device.h"
#include "gpu/vulkan/vulkan_device.h"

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

// The tile buffer's first size in records; a frame whose tile list is longer makes a larger one.
inline constexpr size_t kVulkanFirstTileRecords = 4096;

// MakeVulkanDevice, failing at `failAt` (VulkanStep::None: not at all) with that step's message.
std::unique_ptr<GpuDevice> MakeVulkanDeviceFailingAt(std::span<const std::byte> spirv,
                                                     const VulkanDeviceOptions& options, VulkanStep failAt);

}  // namespace morix
