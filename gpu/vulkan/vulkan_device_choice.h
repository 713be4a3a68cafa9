#pragma once

// Which Vulkan physical device the GPU context runs on, as a rule over plain descriptions so that it can be
// tested without the devices themselves.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace morix {

enum class VulkanDeviceKind { Discrete, Integrated, Virtual, Cpu, Other };

struct VulkanDeviceDesc {
  VulkanDeviceKind kind = VulkanDeviceKind::Other;
  uint64_t deviceLocalMemory = 0;  // bytes over the device-local heaps
  bool usable = false;             // has a compute queue and filters and stores four-float images
};

// The index of the device to use: unusable devices never; CPU-type devices (software emulations) only when
// `allowSoftware`, and then after every hardware device; among the rest discrete devices first, then the most
// device-local memory, ties keeping the first. Nothing when no device qualifies. Pure.
std::optional<size_t> ChooseVulkanDevice(std::span<const VulkanDeviceDesc> devices, bool allowSoftware);

}  // namespace morix
