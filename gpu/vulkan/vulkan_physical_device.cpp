/*
 * Turns the physical devices an instance reports into plain descriptions, lets ChooseVulkanDevice
 * pick an index among them, and maps that index back to a handle. MakeInstance has to come first,
 * since the handles belong to the instance and are valid only while it lives. Vulkan failures come
 * back as null or empty results, so the caller decides what a missing device means. No state is
 * kept between calls: each choice enumerates and describes the devices again.
 */
#include "gpu/vulkan/vulkan_physical_device.h"

#include <vector>

#include "engine/api/gpu_backend.h"
#include "gpu/vulkan/vulkan_device.h"
#include "gpu/vulkan/vulkan_device_choice.h"

namespace morix {
namespace {

// Asks twice, for the count and then for the handles, because the caller supplies the array. An
// empty result stands both for a failed call and for a machine without devices.
std::vector<VkPhysicalDevice> PhysicalDevices(VkInstance instance) {
  uint32_t count = 0;
  if (vkEnumeratePhysicalDevices(instance, &count, nullptr) != VK_SUCCESS) {
    return {};
  }
  std::vector<VkPhysicalDevice> devices(count);
  // VK_INCOMPLETE keeps the ones written; a failure leaves none.
  const VkResult result = vkEnumeratePhysicalDevices(instance, &count, devices.data());
  if (result != VK_SUCCESS && result != VK_INCOMPLETE) {
    return {};
  }
  // The second call sets count to the number of handles written. If 3 were announced but 2
  // written, this drops the null third entry.
  devices.resize(count);
  return devices;
}

VulkanDeviceDesc Describe(VkPhysicalDevice device) {
  VkPhysicalDeviceProperties properties{};
  vkGetPhysicalDeviceProperties(device, &properties);
  VkPhysicalDeviceMemoryProperties memory{};
  vkGetPhysicalDeviceMemoryProperties(device, &memory);
  VkFormatProperties format{};
  vkGetPhysicalDeviceFormatProperties(device, kVulkanFrameFormat, &format);

  VulkanDeviceDesc desc;
  switch (properties.deviceType) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
      desc.kind = VulkanDeviceKind::Discrete;
      break;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
      desc.kind = VulkanDeviceKind::Integrated;
      break;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
      desc.kind = VulkanDeviceKind::Virtual;
      break;
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
      desc.kind = VulkanDeviceKind::Cpu;
      break;
    default:
      desc.kind = VulkanDeviceKind::Other;
  }
  // Only device-local heaps count: 8 GiB device-local beside 16 GiB of other memory gives 8 GiB.
  for (uint32_t i = 0; i < memory.memoryHeapCount; ++i) {
    if ((memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) != 0) {
      desc.deviceLocalMemory += memory.memoryHeaps[i].size;
    }
  }
  // Linear filtering of four-float images is optional in Vulkan. The gather does not filter (it interpolates
  // gathered texels itself), but it gathers through the program's linear sampler, so a device must offer it.
  constexpr VkFormatFeatureFlags kNeeded = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT |
                                           VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT |
                                           VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT;
  // Comparing with kNeeded demands all three features together; a nonzero test would accept a
  // device that has just one.
  desc.usable = (format.optimalTilingFeatures & kNeeded) == kNeeded &&
                ComputeQueueFamily(device).has_value() &&
                properties.limits.maxImageDimension2D >= static_cast<uint32_t>(kMaxGpuSide);
  return desc;
}

}  // namespace

OwnedInstance MakeInstance() {
  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.pApplicationName = "morix";
  app.apiVersion = VK_API_VERSION_1_0;
  VkInstanceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pApplicationInfo = &app;
  VkInstance instance = VK_NULL_HANDLE;
  if (vkCreateInstance(&info, nullptr, &instance) != VK_SUCCESS) {
    return nullptr;
  }
  return OwnedInstance(instance);
}

std::optional<uint32_t> ComputeQueueFamily(VkPhysicalDevice device) {
  uint32_t count = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(device, &count, nullptr);
  std::vector<VkQueueFamilyProperties> families(count);
  vkGetPhysicalDeviceQueueFamilyProperties(device, &count, families.data());
  // The lowest index wins, even when that family also does graphics.
  for (uint32_t i = 0; i < count; ++i) {
    if ((families[i].queueFlags & VK_QUEUE_COMPUTE_BIT) != 0 && families[i].queueCount > 0) {
      return i;
    }
  }
  return std::nullopt;
}

VkPhysicalDevice ChoosePhysicalDevice(VkInstance instance, bool allowSoftware) {
  const std::vector<VkPhysicalDevice> devices = PhysicalDevices(instance);
  std::vector<VulkanDeviceDesc> descs;
  descs.reserve(devices.size());
  for (VkPhysicalDevice d : devices) {
    descs.push_back(Describe(d));
  }
  // descs[i] describes devices[i], so the chosen index fits both. Unsuitable devices must
  // therefore be marked unusable, not left out of descs.
  const std::optional<size_t> chosen = ChooseVulkanDevice(descs, allowSoftware);
  return chosen ? devices[*chosen] : VK_NULL_HANDLE;
}

std::string DescribeVulkanDevice(bool allowSoftware) {
  const OwnedInstance instance = MakeInstance();
  if (!instance) return {};
  std::string name;
  if (const VkPhysicalDevice chosen = ChoosePhysicalDevice(instance.get(), allowSoftware);
      chosen != VK_NULL_HANDLE) {
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(chosen, &properties);
    // Copies the characters into the string, so the name outlives both properties and the
    // instance.
    name = properties.deviceName;
  }
  return name;
}

}  // namespace morix
