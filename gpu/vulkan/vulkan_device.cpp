#include "vulkan_device.h"

#include <vulkan/vulkan.h>

#include <array>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>

namespace morix {
namespace {

constexpr VkFormat kFormat = VK_FORMAT_R32G32B32A32_SFLOAT;
constexpr VkDeviceSize kBytesPerPixel = sizeof(RgbaF);
constexpr auto kPollInterval = std::chrono::microseconds(250);

// A frame runs at most ten dispatches (prefilter, two blurs for each of three planes, gather, two blurs);
// each takes its own descriptor set because the sets of one command buffer cannot change before it ran.
constexpr uint32_t kDescriptorSets = 16;

// The program's bindings in set 0 (compile_spirv.cmake gives each register class its range).
constexpr uint32_t kSourceBinding = 0;
constexpr uint32_t kOutputBinding = 3;
constexpr uint32_t kSamplerBinding = 6;
constexpr uint32_t kConstantsBinding = 7;

const char* StepMessage(VulkanStep step, bool allowSoftware) {
  switch (step) {
    case VulkanStep::Instance:
      return "Vulkan initialization failed";
    case VulkanStep::PhysicalDevice:
      return allowSoftware ? "No Vulkan GPU available" : "No hardware GPU available";
    case VulkanStep::Device:
      return "Vulkan GPU initialization failed";
    case VulkanStep::Program:
      return "GPU shader initialization failed";
    case VulkanStep::Sampler:
      return "GPU sampler initialization failed";
    case VulkanStep::ConstantBuffer:
      return "GPU constant buffer allocation failed";
    case VulkanStep::Commands:
      return "GPU command buffer initialization failed";
    case VulkanStep::None:
      break;
  }
  return "Vulkan GPU initialization failed";
}

VkInstance MakeInstance() {
  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.pApplicationName = "morix";
  app.apiVersion = VK_API_VERSION_1_0;
  VkInstanceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pApplicationInfo = &app;
  VkInstance instance = VK_NULL_HANDLE;
  if (vkCreateInstance(&info, nullptr, &instance) != VK_SUCCESS) {
    return VK_NULL_HANDLE;
  }
  return instance;
}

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
  devices.resize(count);
  return devices;
}

// The first queue family that runs compute work, or nothing.
std::optional<uint32_t> ComputeQueueFamily(VkPhysicalDevice device) {
  uint32_t count = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(device, &count, nullptr);
  std::vector<VkQueueFamilyProperties> families(count);
  vkGetPhysicalDeviceQueueFamilyProperties(device, &count, families.data());
  for (uint32_t i = 0; i < count; ++i) {
    if ((families[i].queueFlags & VK_QUEUE_COMPUTE_BIT) != 0 && families[i].queueCount > 0) {
      return i;
    }
  }
  return std::nullopt;
}

VulkanDeviceDesc Describe(VkPhysicalDevice device) {
  VkPhysicalDeviceProperties properties{};
  vkGetPhysicalDeviceProperties(device, &properties);
  VkPhysicalDeviceMemoryProperties memory{};
  vkGetPhysicalDeviceMemoryProperties(device, &memory);
  VkFormatProperties format{};
  vkGetPhysicalDeviceFormatProperties(device, kFormat, &format);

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
  for (uint32_t i = 0; i < memory.memoryHeapCount; ++i) {
    if ((memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) != 0) {
      desc.deviceLocalMemory += memory.memoryHeaps[i].size;
    }
  }
  // Linear filtering of four-float images is optional in Vulkan; the gather needs it.
  constexpr VkFormatFeatureFlags kNeeded = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT |
                                           VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT |
                                           VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT;
  desc.usable = (format.optimalTilingFeatures & kNeeded) == kNeeded &&
                ComputeQueueFamily(device).has_value() &&
                properties.limits.maxImageDimension2D >= static_cast<uint32_t>(kMaxGpuSide);
  return desc;
}

// Chooses among the instance's devices; null when none qualifies.
VkPhysicalDevice ChoosePhysicalDevice(VkInstance instance, bool allowSoftware) {
  const std::vector<VkPhysicalDevice> devices = PhysicalDevices(instance);
  std::vector<VulkanDeviceDesc> descs;
  descs.reserve(devices.size());
  for (VkPhysicalDevice d : devices) {
    descs.push_back(Describe(d));
  }
  const std::optional<size_t> chosen = ChooseVulkanDevice(descs, allowSoftware);
  return chosen ? devices[*chosen] : VK_NULL_HANDLE;
}

class VulkanDevice final : public GpuDevice {
 public:
  VulkanDevice() = default;
  ~VulkanDevice() override;
  VulkanDevice(const VulkanDevice&) = delete;
  VulkanDevice& operator=(const VulkanDevice&) = delete;

  // The creation steps; throws at the first failure. The destructor releases whatever was made.
  void Create(std::span<const std::byte> spirv, const VulkanDeviceOptions& options);

  void ReleaseFrameResources() override;
  bool CreateTexture(int slot, uint32_t width, uint32_t height) override;
  bool CreateSourceView(int slot) override;
  bool CreateOutputView(int slot) override;
  bool CreateReadbackTexture(uint32_t width, uint32_t height) override;
  void UploadImage(int slot, std::span<const RgbaF> pixels, uint32_t rowPitch) override;
  void BindProgram() override;
  void UploadConstants(const MorixConstants& constants) override;
  void Dispatch(std::span<const int> sourceSlots, std::span<const int> outputSlots, uint32_t groupsX,
                uint32_t groupsY) override;
  void CopyTexture(int fromSlot, int toSlot) override;
  void StartReadback(int slot) override;
  ReadbackState MapReadback(ReadbackRows& rows) override;
  void WaitBeforeNextPoll() override;
  void UnmapReadback() override;

 private:
  struct Buffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    void* mapped = nullptr;
    bool coherent = true;
  };
  struct Image {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView sourceView = VK_NULL_HANDLE;
    VkImageView outputView = VK_NULL_HANDLE;
  };

  static size_t Slot(int slot) { return static_cast<size_t>(slot); }
  std::optional<uint32_t> MemoryType(uint32_t typeBits, VkMemoryPropertyFlags required) const;
  bool MakeBuffer(Buffer& buffer, VkDeviceSize size, VkBufferUsageFlags usage, bool hostVisible);
  void DestroyBuffer(Buffer& buffer);
  VkImageView MakeView(VkImage image);
  // Waits for a frame still on the queue (one whose readback was abandoned), then starts recording the new
  // frame. False when the API refused (then the frame is marked failed).
  bool BeginFrame();
  // Whether the frame is being recorded without failure so far.
  bool Recording();
  // Orders every earlier compute and transfer write before every later read or write.
  void Barrier();
  bool Check(VkResult result);

  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
  VkPhysicalDeviceMemoryProperties memoryProperties{};
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  VkShaderModule shaderModule = VK_NULL_HANDLE;
  VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
  VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
  VkPipeline pipeline = VK_NULL_HANDLE;
  VkSampler sampler = VK_NULL_HANDLE;
  Buffer constantBuffer;
  VkCommandPool commandPool = VK_NULL_HANDLE;
  VkCommandBuffer commands = VK_NULL_HANDLE;
  VkFence fence = VK_NULL_HANDLE;
  VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
  std::array<VkDescriptorSet, kDescriptorSets> descriptorSets{};

  std::array<Image, kTextureSlotCount> images;
  Buffer uploadBuffer;
  Buffer readbackBuffer;
  uint32_t frameWidth = 0;
  uint32_t frameHeight = 0;

  bool recording = false;
  bool submitted = false;         // the fence is pending until waited for
  bool layoutsNeeded = false;     // new images are still in the undefined layout
  bool frameFailed = false;       // the API refused a step of this frame
  bool commandsRecorded = false;  // a barrier is needed before the next command
  uint32_t setsUsed = 0;
};

VulkanDevice::~VulkanDevice() {
  if (device != VK_NULL_HANDLE) {
    vkDeviceWaitIdle(device);
    ReleaseFrameResources();
    if (descriptorPool != VK_NULL_HANDLE) vkDestroyDescriptorPool(device, descriptorPool, nullptr);
    if (fence != VK_NULL_HANDLE) vkDestroyFence(device, fence, nullptr);
    if (commandPool != VK_NULL_HANDLE) vkDestroyCommandPool(device, commandPool, nullptr);
    DestroyBuffer(constantBuffer);
    if (sampler != VK_NULL_HANDLE) vkDestroySampler(device, sampler, nullptr);
    if (pipeline != VK_NULL_HANDLE) vkDestroyPipeline(device, pipeline, nullptr);
    if (pipelineLayout != VK_NULL_HANDLE) vkDestroyPipelineLayout(device, pipelineLayout, nullptr);
    if (setLayout != VK_NULL_HANDLE) vkDestroyDescriptorSetLayout(device, setLayout, nullptr);
    if (shaderModule != VK_NULL_HANDLE) vkDestroyShaderModule(device, shaderModule, nullptr);
    vkDestroyDevice(device, nullptr);
  }
  if (instance != VK_NULL_HANDLE) {
    vkDestroyInstance(instance, nullptr);
  }
}

void VulkanDevice::Create(std::span<const std::byte> spirv, const VulkanDeviceOptions& options) {
  const auto fail = [&](VulkanStep step) {
    throw std::runtime_error(StepMessage(step, options.allowSoftware));
  };
  const auto injected = [&](VulkanStep step) { return options.failAt == step; };

  instance = injected(VulkanStep::Instance) ? VK_NULL_HANDLE : MakeInstance();
  if (instance == VK_NULL_HANDLE) fail(VulkanStep::Instance);

  physicalDevice = injected(VulkanStep::PhysicalDevice)
                       ? VK_NULL_HANDLE
                       : ChoosePhysicalDevice(instance, options.allowSoftware);
  if (physicalDevice == VK_NULL_HANDLE) fail(VulkanStep::PhysicalDevice);
  vkGetPhysicalDeviceMemoryProperties(physicalDevice, &memoryProperties);

  const uint32_t family = *ComputeQueueFamily(physicalDevice);
  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queueInfo{};
  queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  queueInfo.queueFamilyIndex = family;
  queueInfo.queueCount = 1;
  queueInfo.pQueuePriorities = &priority;
  VkDeviceCreateInfo deviceInfo{};
  deviceInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  deviceInfo.queueCreateInfoCount = 1;
  deviceInfo.pQueueCreateInfos = &queueInfo;
  if (injected(VulkanStep::Device) ||
      vkCreateDevice(physicalDevice, &deviceInfo, nullptr, &device) != VK_SUCCESS) {
    device = VK_NULL_HANDLE;
    fail(VulkanStep::Device);
  }
  vkGetDeviceQueue(device, family, 0, &queue);

  // The program: module, the eight bindings of set 0, layout and pipeline.
  {
    if (injected(VulkanStep::Program) || spirv.empty() || spirv.size() % 4 != 0) fail(VulkanStep::Program);
    VkShaderModuleCreateInfo moduleInfo{};
    moduleInfo.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    moduleInfo.codeSize = spirv.size();
    moduleInfo.pCode = reinterpret_cast<const uint32_t*>(spirv.data());
    if (vkCreateShaderModule(device, &moduleInfo, nullptr, &shaderModule) != VK_SUCCESS) {
      shaderModule = VK_NULL_HANDLE;
      fail(VulkanStep::Program);
    }
    std::array<VkDescriptorSetLayoutBinding, 8> bindings{};
    for (uint32_t i = 0; i < bindings.size(); ++i) {
      bindings[i].binding = i;
      bindings[i].descriptorCount = 1;
      bindings[i].stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
      bindings[i].descriptorType = i < kOutputBinding      ? VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE
                                   : i < kSamplerBinding   ? VK_DESCRIPTOR_TYPE_STORAGE_IMAGE
                                   : i < kConstantsBinding ? VK_DESCRIPTOR_TYPE_SAMPLER
                                                           : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    }
    VkDescriptorSetLayoutCreateInfo setInfo{};
    setInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    setInfo.bindingCount = static_cast<uint32_t>(bindings.size());
    setInfo.pBindings = bindings.data();
    if (vkCreateDescriptorSetLayout(device, &setInfo, nullptr, &setLayout) != VK_SUCCESS) {
      setLayout = VK_NULL_HANDLE;
      fail(VulkanStep::Program);
    }
    VkPipelineLayoutCreateInfo layoutInfo{};
    layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    layoutInfo.setLayoutCount = 1;
    layoutInfo.pSetLayouts = &setLayout;
    if (vkCreatePipelineLayout(device, &layoutInfo, nullptr, &pipelineLayout) != VK_SUCCESS) {
      pipelineLayout = VK_NULL_HANDLE;
      fail(VulkanStep::Program);
    }
    VkComputePipelineCreateInfo pipelineInfo{};
    pipelineInfo.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    pipelineInfo.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    pipelineInfo.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    pipelineInfo.stage.module = shaderModule;
    pipelineInfo.stage.pName = "main";
    pipelineInfo.layout = pipelineLayout;
    if (vkCreateComputePipelines(device, VK_NULL_HANDLE, 1, &pipelineInfo, nullptr, &pipeline) !=
        VK_SUCCESS) {
      pipeline = VK_NULL_HANDLE;
      fail(VulkanStep::Program);
    }
  }

  VkSamplerCreateInfo samplerInfo{};
  samplerInfo.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  samplerInfo.magFilter = VK_FILTER_LINEAR;
  samplerInfo.minFilter = VK_FILTER_LINEAR;
  samplerInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
  samplerInfo.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  samplerInfo.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  samplerInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  samplerInfo.maxLod = VK_LOD_CLAMP_NONE;
  if (injected(VulkanStep::Sampler) ||
      vkCreateSampler(device, &samplerInfo, nullptr, &sampler) != VK_SUCCESS) {
    sampler = VK_NULL_HANDLE;
    fail(VulkanStep::Sampler);
  }

  if (injected(VulkanStep::ConstantBuffer) ||
      !MakeBuffer(constantBuffer, sizeof(MorixConstants),
                  VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, false)) {
    fail(VulkanStep::ConstantBuffer);
  }

  {
    if (injected(VulkanStep::Commands)) fail(VulkanStep::Commands);
    VkCommandPoolCreateInfo poolInfo{};
    poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    poolInfo.queueFamilyIndex = family;
    if (vkCreateCommandPool(device, &poolInfo, nullptr, &commandPool) != VK_SUCCESS) {
      commandPool = VK_NULL_HANDLE;
      fail(VulkanStep::Commands);
    }
    VkCommandBufferAllocateInfo commandInfo{};
    commandInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    commandInfo.commandPool = commandPool;
    commandInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    commandInfo.commandBufferCount = 1;
    if (vkAllocateCommandBuffers(device, &commandInfo, &commands) != VK_SUCCESS) fail(VulkanStep::Commands);
    VkFenceCreateInfo fenceInfo{};
    fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    if (vkCreateFence(device, &fenceInfo, nullptr, &fence) != VK_SUCCESS) {
      fence = VK_NULL_HANDLE;
      fail(VulkanStep::Commands);
    }
    const std::array<VkDescriptorPoolSize, 4> sizes = {{
        {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 3 * kDescriptorSets},
        {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 3 * kDescriptorSets},
        {VK_DESCRIPTOR_TYPE_SAMPLER, kDescriptorSets},
        {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, kDescriptorSets},
    }};
    VkDescriptorPoolCreateInfo descriptorInfo{};
    descriptorInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    descriptorInfo.maxSets = kDescriptorSets;
    descriptorInfo.poolSizeCount = static_cast<uint32_t>(sizes.size());
    descriptorInfo.pPoolSizes = sizes.data();
    if (vkCreateDescriptorPool(device, &descriptorInfo, nullptr, &descriptorPool) != VK_SUCCESS) {
      descriptorPool = VK_NULL_HANDLE;
      fail(VulkanStep::Commands);
    }
    std::array<VkDescriptorSetLayout, kDescriptorSets> layouts;
    layouts.fill(setLayout);
    VkDescriptorSetAllocateInfo setsInfo{};
    setsInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    setsInfo.descriptorPool = descriptorPool;
    setsInfo.descriptorSetCount = kDescriptorSets;
    setsInfo.pSetLayouts = layouts.data();
    if (vkAllocateDescriptorSets(device, &setsInfo, descriptorSets.data()) != VK_SUCCESS) {
      fail(VulkanStep::Commands);
    }
    // The sampler and the constant buffer are the same for every dispatch: written once.
    const VkDescriptorImageInfo samplerDescriptor{sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
    const VkDescriptorBufferInfo constantsDescriptor{constantBuffer.buffer, 0, sizeof(MorixConstants)};
    std::array<VkWriteDescriptorSet, 2 * kDescriptorSets> writes{};
    for (uint32_t i = 0; i < kDescriptorSets; ++i) {
      VkWriteDescriptorSet& s = writes[2 * i];
      s.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
      s.dstSet = descriptorSets[i];
      s.dstBinding = kSamplerBinding;
      s.descriptorCount = 1;
      s.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER;
      s.pImageInfo = &samplerDescriptor;
      VkWriteDescriptorSet& c = writes[2 * i + 1];
      c.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
      c.dstSet = descriptorSets[i];
      c.dstBinding = kConstantsBinding;
      c.descriptorCount = 1;
      c.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
      c.pBufferInfo = &constantsDescriptor;
    }
    vkUpdateDescriptorSets(device, static_cast<uint32_t>(writes.size()), writes.data(), 0, nullptr);
  }
}

std::optional<uint32_t> VulkanDevice::MemoryType(uint32_t typeBits, VkMemoryPropertyFlags required) const {
  for (uint32_t i = 0; i < memoryProperties.memoryTypeCount; ++i) {
    if ((typeBits & (1u << i)) != 0 &&
        (memoryProperties.memoryTypes[i].propertyFlags & required) == required) {
      return i;
    }
  }
  return std::nullopt;
}

bool VulkanDevice::MakeBuffer(Buffer& buffer, VkDeviceSize size, VkBufferUsageFlags usage, bool hostVisible) {
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = size;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (vkCreateBuffer(device, &info, nullptr, &buffer.buffer) != VK_SUCCESS) {
    buffer.buffer = VK_NULL_HANDLE;
    return false;
  }
  VkMemoryRequirements needs{};
  vkGetBufferMemoryRequirements(device, buffer.buffer, &needs);
  std::optional<uint32_t> type;
  if (hostVisible) {
    // Cached memory makes the readback's row copy fast; any host-visible type will do.
    type = MemoryType(needs.memoryTypeBits,
                      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT);
    if (!type) type = MemoryType(needs.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
  } else {
    type = MemoryType(needs.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (!type) type = MemoryType(needs.memoryTypeBits, 0);
  }
  if (!type) return false;
  VkMemoryAllocateInfo allocation{};
  allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  allocation.allocationSize = needs.size;
  allocation.memoryTypeIndex = *type;
  if (vkAllocateMemory(device, &allocation, nullptr, &buffer.memory) != VK_SUCCESS) {
    buffer.memory = VK_NULL_HANDLE;
    return false;
  }
  if (vkBindBufferMemory(device, buffer.buffer, buffer.memory, 0) != VK_SUCCESS) return false;
  if (hostVisible) {
    buffer.coherent =
        (memoryProperties.memoryTypes[*type].propertyFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0;
    if (vkMapMemory(device, buffer.memory, 0, VK_WHOLE_SIZE, 0, &buffer.mapped) != VK_SUCCESS) {
      buffer.mapped = nullptr;
      return false;
    }
  }
  return true;
}

void VulkanDevice::DestroyBuffer(Buffer& buffer) {
  if (buffer.buffer != VK_NULL_HANDLE) vkDestroyBuffer(device, buffer.buffer, nullptr);
  if (buffer.memory != VK_NULL_HANDLE) vkFreeMemory(device, buffer.memory, nullptr);  // unmaps too
  buffer = Buffer{};
}

VkImageView VulkanDevice::MakeView(VkImage image) {
  VkImageViewCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  info.image = image;
  info.viewType = VK_IMAGE_VIEW_TYPE_2D;
  info.format = kFormat;
  info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  VkImageView view = VK_NULL_HANDLE;
  if (image == VK_NULL_HANDLE || vkCreateImageView(device, &info, nullptr, &view) != VK_SUCCESS) {
    return VK_NULL_HANDLE;
  }
  return view;
}

void VulkanDevice::ReleaseFrameResources() {
  // Nothing may still be using them: a frame left on the queue by an abandoned readback finishes first.
  if (submitted) {
    vkWaitForFences(device, 1, &fence, VK_TRUE, UINT64_MAX);
    submitted = false;
  }
  // A half-recorded frame refers to the images going now; it is reset before any further use.
  recording = false;
  for (Image& image : images) {
    if (image.sourceView != VK_NULL_HANDLE) vkDestroyImageView(device, image.sourceView, nullptr);
    if (image.outputView != VK_NULL_HANDLE) vkDestroyImageView(device, image.outputView, nullptr);
    if (image.image != VK_NULL_HANDLE) vkDestroyImage(device, image.image, nullptr);
    if (image.memory != VK_NULL_HANDLE) vkFreeMemory(device, image.memory, nullptr);
    image = Image{};
  }
  DestroyBuffer(uploadBuffer);
  DestroyBuffer(readbackBuffer);
  frameWidth = 0;
  frameHeight = 0;
}

bool VulkanDevice::CreateTexture(int slot, uint32_t width, uint32_t height) {
  Image& image = images.at(Slot(slot));
  VkImageCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = kFormat;
  info.extent = {width, height, 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
               VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  if (vkCreateImage(device, &info, nullptr, &image.image) != VK_SUCCESS) {
    image.image = VK_NULL_HANDLE;
    return false;
  }
  VkMemoryRequirements needs{};
  vkGetImageMemoryRequirements(device, image.image, &needs);
  std::optional<uint32_t> type = MemoryType(needs.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  if (!type) type = MemoryType(needs.memoryTypeBits, 0);
  if (!type) return false;
  VkMemoryAllocateInfo allocation{};
  allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  allocation.allocationSize = needs.size;
  allocation.memoryTypeIndex = *type;
  if (vkAllocateMemory(device, &allocation, nullptr, &image.memory) != VK_SUCCESS) {
    image.memory = VK_NULL_HANDLE;
    return false;
  }
  if (vkBindImageMemory(device, image.image, image.memory, 0) != VK_SUCCESS) return false;
  frameWidth = width;
  frameHeight = height;
  layoutsNeeded = true;
  return true;
}

bool VulkanDevice::CreateSourceView(int slot) {
  Image& image = images.at(Slot(slot));
  image.sourceView = MakeView(image.image);
  return image.sourceView != VK_NULL_HANDLE;
}

bool VulkanDevice::CreateOutputView(int slot) {
  Image& image = images.at(Slot(slot));
  image.outputView = MakeView(image.image);
  return image.outputView != VK_NULL_HANDLE;
}

bool VulkanDevice::CreateReadbackTexture(uint32_t width, uint32_t height) {
  const VkDeviceSize size = VkDeviceSize{width} * height * kBytesPerPixel;
  return MakeBuffer(readbackBuffer, size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true) &&
         MakeBuffer(uploadBuffer, size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true);
}

bool VulkanDevice::Check(VkResult result) {
  if (result != VK_SUCCESS) frameFailed = true;
  return result == VK_SUCCESS;
}

bool VulkanDevice::BeginFrame() {
  recording = false;
  if (submitted) {
    // An abandoned readback: its frame must finish before the command buffer and the sets are reused.
    if (!Check(vkWaitForFences(device, 1, &fence, VK_TRUE, UINT64_MAX))) return false;
    submitted = false;
  }
  frameFailed = false;
  setsUsed = 0;
  commandsRecorded = false;
  if (!Check(vkResetCommandBuffer(commands, 0))) return false;
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  if (!Check(vkBeginCommandBuffer(commands, &begin))) return false;
  recording = true;
  if (layoutsNeeded) {
    // The images live in the general layout, the one that serves sampling, storage and copies alike.
    std::array<VkImageMemoryBarrier, kTextureSlotCount> barriers{};
    for (size_t i = 0; i < kTextureSlotCount; ++i) {
      barriers[i].sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
      barriers[i].srcAccessMask = 0;
      barriers[i].dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT |
                                  VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
      barriers[i].oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
      barriers[i].newLayout = VK_IMAGE_LAYOUT_GENERAL;
      barriers[i].srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
      barriers[i].dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
      barriers[i].image = images[i].image;
      barriers[i].subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    }
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                         VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr,
                         0, nullptr, static_cast<uint32_t>(barriers.size()), barriers.data());
    layoutsNeeded = false;
  }
  return true;
}

bool VulkanDevice::Recording() {
  if (!recording) {
    frameFailed = true;  // a step out of order: the readback reports the failure
  }
  return recording && !frameFailed;
}

void VulkanDevice::Barrier() {
  if (!commandsRecorded) {
    commandsRecorded = true;
    return;
  }
  VkMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
  barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT |
                          VK_ACCESS_UNIFORM_READ_BIT | VK_ACCESS_TRANSFER_READ_BIT |
                          VK_ACCESS_TRANSFER_WRITE_BIT;
  constexpr VkPipelineStageFlags kStages =
      VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
  vkCmdPipelineBarrier(commands, kStages, kStages, 0, 1, &barrier, 0, nullptr, 0, nullptr);
}

void VulkanDevice::UploadImage(int slot, std::span<const RgbaF> pixels, uint32_t rowPitch) {
  // The upload opens every frame; whatever an abandoned frame left recorded is dropped here.
  if (!BeginFrame()) return;
  const size_t bytes = static_cast<size_t>(rowPitch) * frameHeight;
  if (uploadBuffer.mapped == nullptr || rowPitch != frameWidth * kBytesPerPixel ||
      pixels.size_bytes() < bytes) {
    frameFailed = true;
    return;
  }
  std::memcpy(uploadBuffer.mapped, pixels.data(), bytes);
  if (!uploadBuffer.coherent) {
    const VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE, nullptr, uploadBuffer.memory, 0,
                                    VK_WHOLE_SIZE};
    if (!Check(vkFlushMappedMemoryRanges(device, 1, &range))) return;
  }
  Barrier();
  VkBufferImageCopy region{};
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {frameWidth, frameHeight, 1};
  vkCmdCopyBufferToImage(commands, uploadBuffer.buffer, images.at(Slot(slot)).image, VK_IMAGE_LAYOUT_GENERAL,
                         1, &region);
}

void VulkanDevice::BindProgram() {
  if (!Recording()) return;
  vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
}

void VulkanDevice::UploadConstants(const MorixConstants& constants) {
  if (!Recording()) return;
  Barrier();
  // Recorded into the command buffer, so every dispatch sees the record as it was when it was queued.
  vkCmdUpdateBuffer(commands, constantBuffer.buffer, 0, sizeof(MorixConstants), &constants);
}

void VulkanDevice::Dispatch(std::span<const int> sourceSlots, std::span<const int> outputSlots,
                            uint32_t groupsX, uint32_t groupsY) {
  if (!Recording()) return;
  if (setsUsed == kDescriptorSets || sourceSlots.empty() || outputSlots.empty()) {
    frameFailed = true;
    return;
  }
  const VkDescriptorSet set = descriptorSets[setsUsed++];
  // Every binding the program declares must hold a view; the unused ones repeat the first bound view of
  // their kind, which the stage never reads or writes.
  std::array<VkDescriptorImageInfo, 2 * kMaxBoundSlots> infos{};
  std::array<VkWriteDescriptorSet, 2 * kMaxBoundSlots> writes{};
  for (size_t i = 0; i < kMaxBoundSlots; ++i) {
    const int source = sourceSlots[i < sourceSlots.size() ? i : 0];
    const int output = outputSlots[i < outputSlots.size() ? i : 0];
    infos[i] = {VK_NULL_HANDLE, images.at(Slot(source)).sourceView, VK_IMAGE_LAYOUT_GENERAL};
    infos[kMaxBoundSlots + i] = {VK_NULL_HANDLE, images.at(Slot(output)).outputView, VK_IMAGE_LAYOUT_GENERAL};
  }
  for (size_t i = 0; i < writes.size(); ++i) {
    const bool isSource = i < kMaxBoundSlots;
    writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    writes[i].dstSet = set;
    writes[i].dstBinding = isSource ? kSourceBinding + static_cast<uint32_t>(i)
                                    : kOutputBinding + static_cast<uint32_t>(i - kMaxBoundSlots);
    writes[i].descriptorCount = 1;
    writes[i].descriptorType = isSource ? VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE : VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    writes[i].pImageInfo = &infos[i];
  }
  vkUpdateDescriptorSets(device, static_cast<uint32_t>(writes.size()), writes.data(), 0, nullptr);
  Barrier();
  vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipelineLayout, 0, 1, &set, 0, nullptr);
  vkCmdDispatch(commands, groupsX, groupsY, 1);
}

void VulkanDevice::CopyTexture(int fromSlot, int toSlot) {
  if (!Recording()) return;
  Barrier();
  VkImageCopy region{};
  region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.extent = {frameWidth, frameHeight, 1};
  vkCmdCopyImage(commands, images.at(Slot(fromSlot)).image, VK_IMAGE_LAYOUT_GENERAL,
                 images.at(Slot(toSlot)).image, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
}

void VulkanDevice::StartReadback(int slot) {
  if (!Recording()) return;
  Barrier();
  VkBufferImageCopy region{};
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {frameWidth, frameHeight, 1};
  vkCmdCopyImageToBuffer(commands, images.at(Slot(slot)).image, VK_IMAGE_LAYOUT_GENERAL,
                         readbackBuffer.buffer, 1, &region);
  VkMemoryBarrier toHost{};
  toHost.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
  toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &toHost, 0,
                       nullptr, 0, nullptr);
  recording = false;
  if (!Check(vkEndCommandBuffer(commands)) || !Check(vkResetFences(device, 1, &fence))) return;
  VkSubmitInfo submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &commands;
  if (Check(vkQueueSubmit(queue, 1, &submit, fence))) {
    submitted = true;
  }
}

ReadbackState VulkanDevice::MapReadback(ReadbackRows& rows) {
  if (frameFailed || !submitted || recording) {
    return ReadbackState::Failed;
  }
  const VkResult status = vkGetFenceStatus(device, fence);
  if (status == VK_NOT_READY) {
    return ReadbackState::StillDrawing;
  }
  submitted = false;
  if (status != VK_SUCCESS || readbackBuffer.mapped == nullptr) {
    return ReadbackState::Failed;
  }
  if (!readbackBuffer.coherent) {
    const VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE, nullptr, readbackBuffer.memory, 0,
                                    VK_WHOLE_SIZE};
    if (vkInvalidateMappedMemoryRanges(device, 1, &range) != VK_SUCCESS) {
      return ReadbackState::Failed;
    }
  }
  rows.data = static_cast<const std::byte*>(readbackBuffer.mapped);
  rows.rowPitch = static_cast<size_t>(frameWidth) * kBytesPerPixel;
  return ReadbackState::Ready;
}

void VulkanDevice::WaitBeforeNextPoll() {
  std::this_thread::sleep_for(kPollInterval);
}

void VulkanDevice::UnmapReadback() {
  // The readback buffer stays mapped for the device's lifetime; nothing to undo.
}

}  // namespace

std::unique_ptr<GpuDevice> MakeVulkanDevice(std::span<const std::byte> spirv,
                                            const VulkanDeviceOptions& options) {
  auto device = std::make_unique<VulkanDevice>();
  device->Create(spirv, options);
  return device;
}

std::string DescribeVulkanDevice(bool allowSoftware) {
  const VkInstance instance = MakeInstance();
  if (instance == VK_NULL_HANDLE) return {};
  std::string name;
  if (const VkPhysicalDevice chosen = ChoosePhysicalDevice(instance, allowSoftware);
      chosen != VK_NULL_HANDLE) {
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(chosen, &properties);
    name = properties.deviceName;
  }
  vkDestroyInstance(instance, nullptr);
  return name;
}

}  // namespace morix
