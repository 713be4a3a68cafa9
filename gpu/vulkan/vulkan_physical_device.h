#pragma once

// The Vulkan instance and the choice of its physical device: which devices qualify (a compute queue, the
// frame format's filtering and storage, the largest frame) and which of them runs the GPU passes
// (vulkan_device_choice.h holds the rule).

#include <vulkan/vulkan.h>

#include <cstdint>
#include <optional>

#include "gpu/vulkan/vulkan_handles.h"

namespace morix {

// The format of the device's frame-size images: four floats a pixel.
inline constexpr VkFormat kVulkanFrameFormat = VK_FORMAT_R32G32B32A32_SFLOAT;

// A Vulkan 1.0 instance for the program, or null when the loader or driver refuses one.
OwnedInstance MakeInstance();

// The first queue family of `device` that runs compute work, or nothing.
std::optional<uint32_t> ComputeQueueFamily(VkPhysicalDevice device);

// The device of `instance` that the GPU passes run on (ChooseVulkanDevice over the qualifying ones, software
// devices only with `allowSoftware`), or null when none qualifies.
VkPhysicalDevice ChoosePhysicalDevice(VkInstance instance, bool allowSoftware);

}  // namespace morix
