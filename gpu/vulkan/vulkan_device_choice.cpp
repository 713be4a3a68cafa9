#include "gpu/vulkan/vulkan_device_choice.h"

#include <tuple>

namespace morix {
namespace {

// Larger ranks win: hardware over software, discrete over the other kinds, then memory.
std::tuple<int, int, uint64_t> Rank(const VulkanDeviceDesc& d) {
  return {d.kind == VulkanDeviceKind::Cpu ? 0 : 1, d.kind == VulkanDeviceKind::Discrete ? 1 : 0,
          d.deviceLocalMemory};
}

}  // namespace

std::optional<size_t> ChooseVulkanDevice(std::span<const VulkanDeviceDesc> devices, bool allowSoftware) {
  std::optional<size_t> chosen;
  for (size_t i = 0; i < devices.size(); ++i) {
    const VulkanDeviceDesc& d = devices[i];
    if (!d.usable || (d.kind == VulkanDeviceKind::Cpu && !allowSoftware)) {
      continue;
    }
    if (!chosen || Rank(d) > Rank(devices[*chosen])) {
      chosen = i;
    }
  }
  return chosen;
}

}  // namespace morix
