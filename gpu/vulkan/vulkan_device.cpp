#include "gpu/vulkan/vulkan_device.h"

#include <vulkan/vulkan.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "gpu/vulkan/vulkan_device_testing.h"
#include "gpu/vulkan/vulkan_handles.h"
#include "gpu/vulkan/vulkan_physical_device.h"

namespace morix {
namespace {

constexpr VkDeviceSize kBytesPerPixel = sizeof(RgbaF);
// A quarter of a millisecond between fence polls: short enough to add little latency to a frame,
// long enough not to spin a core. The sleep may last longer than asked.
constexpr auto kPollInterval = std::chrono::microseconds(250);

// A uniform frame runs at most ten dispatches (prefilter, two blurs for each of three planes, gather, two
// blurs); each takes its own descriptor set because the sets of one command buffer cannot change before it
// ran. A frame with depth of field runs some fifteen per level: it takes further sets, made in blocks as it
// needs them and kept for later frames.
constexpr uint32_t kDescriptorSets = 16;
constexpr uint32_t kDescriptorSetBlock = 256;

// The program's bindings in set 0 (compile_spirv.cmake gives each register class its range).
constexpr uint32_t kSourceBinding = 0;
constexpr uint32_t kTileBinding = 6;
constexpr uint32_t kOutputBinding = 7;
constexpr uint32_t kSamplerBinding = 10;
constexpr uint32_t kConstantsBinding = 11;
constexpr uint32_t kLevelConstantsBinding = 12;
constexpr uint32_t kBindingCount = 13;

// The text of the exception Require throws. The choice for PhysicalDevice follows the option: with
// software devices refused it says "No hardware GPU available", because a software one may still
// be present.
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

class VulkanDevice final : public GpuDevice {
 public:
  // Makes the device in the steps of VulkanStep, each its own function below; the first failure throws
  // std::runtime_error with its message, and the handles made so far go with the half-made members.
  VulkanDevice(std::span<const std::byte> spirv, const VulkanDeviceOptions& options, VulkanStep failAt);
  ~VulkanDevice() override;
  VulkanDevice(const VulkanDevice&) = delete;
  VulkanDevice& operator=(const VulkanDevice&) = delete;

  void ReleaseFrameResources() override;
  bool CreateTexture(int slot, uint32_t width, uint32_t height) override;
  bool CreateSourceView(int slot) override;
  bool CreateOutputView(int slot) override;
  bool CreateReadbackTexture(uint32_t width, uint32_t height) override;
  void BeginFrame() override;
  void UploadImage(int slot, std::span<const RgbaF> pixels, uint32_t rowPitch) override;
  void BindProgram() override;
  void UploadConstants(const MorixConstants& constants) override;
  bool CreateLevelConstantBuffer() override;
  void UploadLevelConstants(const LevelConstants& constants) override;
  bool UploadTiles(std::span<const TileRecord> tiles) override;
  void Dispatch(std::span<const int> sourceSlots, std::span<const int> outputSlots, uint32_t groupsX,
                uint32_t groupsY) override;
  void CopyTexture(int fromSlot, int toSlot) override;
  void StartReadback(int slot) override;
  void SubmitFrame() override;
  ReadbackState MapReadback(ReadbackRows& rows) override;
  void WaitBeforeNextPoll() override;
  void UnmapReadback() override;

 private:
  // Members are declared in the order of making, so they are destroyed in the reverse: the frame's objects,
  // then the commands, the buffer, the sampler, the program, the device and the instance.
  // Declared memory first, so that the objects bound to it go before it.
  struct Buffer {
    Owned<VkDeviceMemory, vkFreeMemory> memory;  // freeing it unmaps it too
    Owned<VkBuffer, vkDestroyBuffer> buffer;
    // Null for a device-local buffer and after a failed mapping; UploadImage and MapReadback take
    // null as a failure.
    void* mapped = nullptr;
    // When false, CPU writes need a flush before the submit and GPU writes need an invalidate
    // before they are read. Set in MakeBuffer for host-visible buffers.
    bool coherent = true;
  };
  struct Image {
    Owned<VkDeviceMemory, vkFreeMemory> memory;
    Owned<VkImage, vkDestroyImage> image;
    // Two views of the same pixels: Dispatch binds this one as a sampled image and `outputView` as
    // a storage image.
    Owned<VkImageView, vkDestroyImageView> sourceView;
    Owned<VkImageView, vkDestroyImageView> outputView;
  };

  // The creation steps, in order.
  void CreateInstance();
  void PickPhysicalDevice();
  void CreateLogicalDevice();
  void CreateProgram(std::span<const std::byte> spirv);
  void CreateSampler();
  void CreateConstantBuffer();
  void CreateCommands();
  // Throws the step's message (when `failed`, or when a test injects a failure at the step).
  void Require(VulkanStep step, bool succeeded) const;

  static size_t Slot(int slot) { return static_cast<size_t>(slot); }
  VkDevice Device() const { return device.get(); }
  std::optional<uint32_t> MemoryType(uint32_t typeBits, VkMemoryPropertyFlags required) const;
  bool MakeBuffer(Buffer& buffer, VkDeviceSize size, VkBufferUsageFlags usage, bool hostVisible);
  bool MakeView(VkImage image, Owned<VkImageView, vkDestroyImageView>& view);
  // Makes `sets` more descriptor sets from a pool of their own, with the sampler and both constant buffers
  // written in; false when the API refused.
  bool AddDescriptorSets(uint32_t sets);
  // BeginFrame's steps: false when the API refused one (then the frame is marked failed).
  bool StartRecording();
  // Whether the frame is being recorded without failure so far.
  bool Recording();
  // Orders every earlier compute and transfer write before every later read or write.
  void Barrier();
  bool Check(VkResult result);

  VulkanDeviceOptions options;
  VulkanStep failAt = VulkanStep::None;
  OwnedInstance instance;
  VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
  VkPhysicalDeviceMemoryProperties memoryProperties{};
  uint32_t queueFamily = 0;
  OwnedDevice device;
  VkQueue queue = VK_NULL_HANDLE;
  Owned<VkShaderModule, vkDestroyShaderModule> shaderModule;
  Owned<VkDescriptorSetLayout, vkDestroyDescriptorSetLayout> setLayout;
  Owned<VkPipelineLayout, vkDestroyPipelineLayout> pipelineLayout;
  Owned<VkPipeline, vkDestroyPipeline> pipeline;
  Owned<VkSampler, vkDestroySampler> sampler;
  Buffer constantBuffer;
  Buffer levelConstantBuffer;  // register b1: written only by renders with depth of field
  // Register t6, the tile list: written by the host, read only by renders with depth of field, but bound in
  // every descriptor set (a binding the program declares must hold a buffer).
  Buffer tileBuffer;
  size_t tileCapacity = 0;
  Owned<VkCommandPool, vkDestroyCommandPool> commandPool;  // frees the command buffer with it
  VkCommandBuffer commands = VK_NULL_HANDLE;
  Owned<VkFence, vkDestroyFence> fence;
  std::vector<Owned<VkDescriptorPool, vkDestroyDescriptorPool>> descriptorPools;  // free the sets with them
  std::vector<VkDescriptorSet> descriptorSets;

  // Slots 0 to 4 serve every render; the rest only renders with depth of field.
  std::array<Image, kLayeredSlotCount> images;
  Buffer uploadBuffer;
  // A frame's copies from the upload buffers run when the frame is submitted, so each upload of a frame takes
  // a buffer of its own: the first uploadBuffer, the further ones (depth of field's field) these, made on
  // first use at the frame size.
  std::vector<Buffer> moreUploadBuffers;
  uint32_t uploadsInFrame = 0;
  Buffer readbackBuffer;
  // The size of the texture made last. Uploads, copies and readbacks use it for whichever slot
  // they are given, so the textures of a frame must share one size.
  uint32_t frameWidth = 0;
  uint32_t frameHeight = 0;

  bool recording = false;
  bool submitted = false;         // the fence is pending until waited for
  bool layoutsNeeded = false;     // new images are still in the undefined layout
  bool frameFailed = false;       // the API refused a step of this frame
  bool commandsRecorded = false;  // a barrier is needed before the next command
  // How many descriptor sets this frame has taken; it returns to 0 in StartRecording, once the
  // previous frame no longer uses them.
  uint32_t setsUsed = 0;
};

VulkanDevice::VulkanDevice(std::span<const std::byte> spirv, const VulkanDeviceOptions& deviceOptions,
                           VulkanStep failStep)
    : options(deviceOptions), failAt(failStep) {
  CreateInstance();
  PickPhysicalDevice();
  CreateLogicalDevice();
  CreateProgram(spirv);
  CreateSampler();
  CreateConstantBuffer();
  CreateCommands();
}

VulkanDevice::~VulkanDevice() {
  // A frame left on the queue by an abandoned readback must finish before its objects go.
  if (device) vkDeviceWaitIdle(Device());
}

void VulkanDevice::Require(VulkanStep step, bool succeeded) const {
  if (!succeeded || failAt == step) {
    throw std::runtime_error(StepMessage(step, options.allowSoftware));
  }
}

void VulkanDevice::CreateInstance() {
  if (failAt != VulkanStep::Instance) instance = MakeInstance();
  Require(VulkanStep::Instance, instance != nullptr);
}

void VulkanDevice::PickPhysicalDevice() {
  if (failAt != VulkanStep::PhysicalDevice) {
    physicalDevice = ChoosePhysicalDevice(instance.get(), options.allowSoftware);
  }
  Require(VulkanStep::PhysicalDevice, physicalDevice != VK_NULL_HANDLE);
  vkGetPhysicalDeviceMemoryProperties(physicalDevice, &memoryProperties);
  // A chosen device always has one (Describe requires it).
  queueFamily = *ComputeQueueFamily(physicalDevice);
}

void VulkanDevice::CreateLogicalDevice() {
  // Throws just for an injected failure, before any object of this step is made. The later steps
  // open the same way.
  Require(VulkanStep::Device, true);
  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queueInfo{};
  queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  queueInfo.queueFamilyIndex = queueFamily;
  queueInfo.queueCount = 1;
  queueInfo.pQueuePriorities = &priority;
  VkDeviceCreateInfo deviceInfo{};
  deviceInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  deviceInfo.queueCreateInfoCount = 1;
  deviceInfo.pQueueCreateInfos = &queueInfo;
  // Held in a local until success is known, so the owner never takes a handle from a failed call.
  VkDevice made = VK_NULL_HANDLE;
  Require(VulkanStep::Device, vkCreateDevice(physicalDevice, &deviceInfo, nullptr, &made) == VK_SUCCESS);
  device.reset(made);
  vkGetDeviceQueue(Device(), queueFamily, 0, &queue);
}

// The program: module, the twelve bindings of set 0, layout and pipeline.
void VulkanDevice::CreateProgram(std::span<const std::byte> spirv) {
  Require(VulkanStep::Program, !spirv.empty() && spirv.size() % 4 == 0);
  VkShaderModuleCreateInfo moduleInfo{};
  moduleInfo.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
  moduleInfo.codeSize = spirv.size();
  moduleInfo.pCode = reinterpret_cast<const uint32_t*>(spirv.data());
  Require(VulkanStep::Program,
          vkCreateShaderModule(Device(), &moduleInfo, nullptr, shaderModule.Receive(Device())) == VK_SUCCESS);
  std::array<VkDescriptorSetLayoutBinding, kBindingCount> bindings{};
  for (uint32_t i = 0; i < bindings.size(); ++i) {
    bindings[i].binding = i;
    bindings[i].descriptorCount = 1;
    bindings[i].stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
    bindings[i].descriptorType = i < kTileBinding        ? VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE
                                 : i < kOutputBinding    ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER
                                 : i < kSamplerBinding   ? VK_DESCRIPTOR_TYPE_STORAGE_IMAGE
                                 : i < kConstantsBinding ? VK_DESCRIPTOR_TYPE_SAMPLER
                                                         : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
  }
  VkDescriptorSetLayoutCreateInfo setInfo{};
  setInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  setInfo.bindingCount = static_cast<uint32_t>(bindings.size());
  setInfo.pBindings = bindings.data();
  Require(VulkanStep::Program, vkCreateDescriptorSetLayout(Device(), &setInfo, nullptr,
                                                           setLayout.Receive(Device())) == VK_SUCCESS);
  const VkDescriptorSetLayout layouts[] = {setLayout.Get()};
  VkPipelineLayoutCreateInfo layoutInfo{};
  layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  layoutInfo.setLayoutCount = 1;
  layoutInfo.pSetLayouts = layouts;
  Require(VulkanStep::Program, vkCreatePipelineLayout(Device(), &layoutInfo, nullptr,
                                                      pipelineLayout.Receive(Device())) == VK_SUCCESS);
  VkComputePipelineCreateInfo pipelineInfo{};
  pipelineInfo.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
  pipelineInfo.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  pipelineInfo.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  pipelineInfo.stage.module = shaderModule.Get();
  pipelineInfo.stage.pName = "main";
  pipelineInfo.layout = pipelineLayout.Get();
  Require(VulkanStep::Program, vkCreateComputePipelines(Device(), VK_NULL_HANDLE, 1, &pipelineInfo, nullptr,
                                                        pipeline.Receive(Device())) == VK_SUCCESS);
}

void VulkanDevice::CreateSampler() {
  Require(VulkanStep::Sampler, true);
  VkSamplerCreateInfo samplerInfo{};
  samplerInfo.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  // Linear filtering is legal for this format because Describe required the matching format
  // feature.
  samplerInfo.magFilter = VK_FILTER_LINEAR;
  samplerInfo.minFilter = VK_FILTER_LINEAR;
  samplerInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
  // Coordinates outside 0 to 1 read the nearest edge pixel, so filtering at the border brings in
  // no foreign colour.
  samplerInfo.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  samplerInfo.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  samplerInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  // The images have a single mip level, so neither this limit nor the mipmap mode changes what is
  // sampled.
  samplerInfo.maxLod = VK_LOD_CLAMP_NONE;
  Require(VulkanStep::Sampler,
          vkCreateSampler(Device(), &samplerInfo, nullptr, sampler.Receive(Device())) == VK_SUCCESS);
}

void VulkanDevice::CreateConstantBuffer() {
  Require(VulkanStep::ConstantBuffer, true);
  Require(VulkanStep::ConstantBuffer,
          MakeBuffer(constantBuffer, sizeof(MorixConstants),
                     VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, false));
  // Every descriptor set holds both buffers, so the second one exists from the start.
  Require(VulkanStep::ConstantBuffer,
          MakeBuffer(levelConstantBuffer, sizeof(LevelConstants),
                     VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, false));
  // So is the tile buffer; the host writes it directly, before the frame that reads it is submitted.
  Require(VulkanStep::ConstantBuffer, MakeBuffer(tileBuffer, kVulkanFirstTileRecords * sizeof(TileRecord),
                                                 VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true));
  tileCapacity = kVulkanFirstTileRecords;
}

// The command pool, its one command buffer, the frame's fence, and the descriptor sets with the bindings
// that every dispatch shares.
void VulkanDevice::CreateCommands() {
  Require(VulkanStep::Commands, true);
  VkCommandPoolCreateInfo poolInfo{};
  poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  poolInfo.queueFamilyIndex = queueFamily;
  Require(VulkanStep::Commands,
          vkCreateCommandPool(Device(), &poolInfo, nullptr, commandPool.Receive(Device())) == VK_SUCCESS);
  VkCommandBufferAllocateInfo commandInfo{};
  commandInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  commandInfo.commandPool = commandPool.Get();
  commandInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  commandInfo.commandBufferCount = 1;
  Require(VulkanStep::Commands, vkAllocateCommandBuffers(Device(), &commandInfo, &commands) == VK_SUCCESS);
  VkFenceCreateInfo fenceInfo{};
  fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  Require(VulkanStep::Commands,
          vkCreateFence(Device(), &fenceInfo, nullptr, fence.Receive(Device())) == VK_SUCCESS);
  Require(VulkanStep::Commands, AddDescriptorSets(kDescriptorSets));
}

bool VulkanDevice::AddDescriptorSets(uint32_t sets) {
  const std::array<VkDescriptorPoolSize, 5> sizes = {{
      {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 6 * sets},
      {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, sets},
      {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 3 * sets},
      {VK_DESCRIPTOR_TYPE_SAMPLER, sets},
      {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 2 * sets},
  }};
  VkDescriptorPoolCreateInfo descriptorInfo{};
  descriptorInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  descriptorInfo.maxSets = sets;
  descriptorInfo.poolSizeCount = static_cast<uint32_t>(sizes.size());
  descriptorInfo.pPoolSizes = sizes.data();
  Owned<VkDescriptorPool, vkDestroyDescriptorPool> pool;
  if (vkCreateDescriptorPool(Device(), &descriptorInfo, nullptr, pool.Receive(Device())) != VK_SUCCESS) {
    return false;
  }
  std::vector<VkDescriptorSetLayout> layouts(sets, setLayout.Get());
  std::vector<VkDescriptorSet> made(sets, VK_NULL_HANDLE);
  VkDescriptorSetAllocateInfo setsInfo{};
  setsInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
  setsInfo.descriptorPool = pool.Get();
  setsInfo.descriptorSetCount = sets;
  setsInfo.pSetLayouts = layouts.data();
  if (vkAllocateDescriptorSets(Device(), &setsInfo, made.data()) != VK_SUCCESS) return false;
  // The sampler and the constant buffers are the same for every dispatch: written once.
  const VkDescriptorImageInfo samplerDescriptor{sampler.Get(), VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
  const VkDescriptorBufferInfo constantsDescriptor{constantBuffer.buffer.Get(), 0, sizeof(MorixConstants)};
  const VkDescriptorBufferInfo levelDescriptor{levelConstantBuffer.buffer.Get(), 0, sizeof(LevelConstants)};
  std::vector<VkWriteDescriptorSet> writes(3 * static_cast<size_t>(sets));
  for (uint32_t i = 0; i < sets; ++i) {
    VkWriteDescriptorSet& s = writes[3 * i];
    s.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    s.dstSet = made[i];
    s.dstBinding = kSamplerBinding;
    s.descriptorCount = 1;
    s.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER;
    s.pImageInfo = &samplerDescriptor;
    for (uint32_t b = 0; b < 2; ++b) {
      VkWriteDescriptorSet& c = writes[3 * i + 1 + b];
      c.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
      c.dstSet = made[i];
      c.dstBinding = b == 0 ? kConstantsBinding : kLevelConstantsBinding;
      c.descriptorCount = 1;
      c.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
      c.pBufferInfo = b == 0 ? &constantsDescriptor : &levelDescriptor;
    }
  }
  vkUpdateDescriptorSets(Device(), static_cast<uint32_t>(writes.size()), writes.data(), 0, nullptr);
  descriptorPools.push_back(std::move(pool));
  descriptorSets.insert(descriptorSets.end(), made.begin(), made.end());
  return true;
}

// Finds the first memory type that the resource allows (bit i of `typeBits`) and that has all the
// required properties. With `typeBits` 0b0110 and types 0 and 2 having the properties, the answer
// is 2. Passing 0 as `required` accepts any allowed type.
std::optional<uint32_t> VulkanDevice::MemoryType(uint32_t typeBits, VkMemoryPropertyFlags required) const {
  for (uint32_t i = 0; i < memoryProperties.memoryTypeCount; ++i) {
    if ((typeBits & (1u << i)) != 0 &&
        (memoryProperties.memoryTypes[i].propertyFlags & required) == required) {
      return i;
    }
  }
  return std::nullopt;
}

// Makes the buffer, then its memory, binds the two and maps host-visible memory for good. On
// failure it returns false and leaves the parts made so far in `buffer`, where the next Clear or
// the destructor frees them.
bool VulkanDevice::MakeBuffer(Buffer& buffer, VkDeviceSize size, VkBufferUsageFlags usage, bool hostVisible) {
  // Drops the old buffer first, so the two never take up memory together; the GPU must be done
  // with it by then.
  Clear(buffer);
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = size;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (vkCreateBuffer(Device(), &info, nullptr, buffer.buffer.Receive(Device())) != VK_SUCCESS) return false;
  VkMemoryRequirements needs{};
  vkGetBufferMemoryRequirements(Device(), buffer.buffer.Get(), &needs);
  std::optional<uint32_t> type;
  if (hostVisible) {
    // Cached memory makes the readback's row copy fast; any host-visible type will do.
    type = MemoryType(needs.memoryTypeBits,
                      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT);
    if (!type) type = MemoryType(needs.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
  } else {
    type = MemoryType(needs.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    // Falls back to any type the buffer accepts, as on a device whose local memory does not suit
    // this usage: slower, but it still works.
    if (!type) type = MemoryType(needs.memoryTypeBits, 0);
  }
  if (!type) return false;
  VkMemoryAllocateInfo allocation{};
  allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  // The driver's size, not the requested one: padding and alignment can make it larger.
  allocation.allocationSize = needs.size;
  allocation.memoryTypeIndex = *type;
  if (vkAllocateMemory(Device(), &allocation, nullptr, buffer.memory.Receive(Device())) != VK_SUCCESS) {
    return false;
  }
  if (vkBindBufferMemory(Device(), buffer.buffer.Get(), buffer.memory.Get(), 0) != VK_SUCCESS) return false;
  if (hostVisible) {
    // Taken from the type actually chosen, because cached memory is not coherent on every device.
    buffer.coherent =
        (memoryProperties.memoryTypes[*type].propertyFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0;
    if (vkMapMemory(Device(), buffer.memory.Get(), 0, VK_WHOLE_SIZE, 0, &buffer.mapped) != VK_SUCCESS) {
      buffer.mapped = nullptr;
      return false;
    }
  }
  return true;
}

bool VulkanDevice::MakeView(VkImage image, Owned<VkImageView, vkDestroyImageView>& view) {
  VkImageViewCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  info.image = image;
  info.viewType = VK_IMAGE_VIEW_TYPE_2D;
  info.format = kVulkanFrameFormat;
  info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  return image != VK_NULL_HANDLE &&
         vkCreateImageView(Device(), &info, nullptr, view.Receive(Device())) == VK_SUCCESS;
}

void VulkanDevice::ReleaseFrameResources() {
  // Nothing may still be using them: a frame left on the queue by an abandoned readback finishes first.
  if (submitted) {
    const VkFence fences[] = {fence.Get()};
    vkWaitForFences(Device(), 1, fences, VK_TRUE, UINT64_MAX);
    submitted = false;
  }
  // A half-recorded frame refers to the images going now; it is reset before any further use.
  recording = false;
  for (Image& image : images) Clear(image);
  Clear(uploadBuffer);
  moreUploadBuffers.clear();
  Clear(readbackBuffer);
  frameWidth = 0;
  frameHeight = 0;
}

bool VulkanDevice::CreateTexture(int slot, uint32_t width, uint32_t height) {
  Image& image = images.at(Slot(slot));
  Clear(image);
  VkImageCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = kVulkanFrameFormat;
  info.extent = {width, height, 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
               VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  if (vkCreateImage(Device(), &info, nullptr, image.image.Receive(Device())) != VK_SUCCESS) return false;
  VkMemoryRequirements needs{};
  vkGetImageMemoryRequirements(Device(), image.image.Get(), &needs);
  std::optional<uint32_t> type = MemoryType(needs.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  if (!type) type = MemoryType(needs.memoryTypeBits, 0);
  if (!type) return false;
  VkMemoryAllocateInfo allocation{};
  allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  allocation.allocationSize = needs.size;
  allocation.memoryTypeIndex = *type;
  if (vkAllocateMemory(Device(), &allocation, nullptr, image.memory.Receive(Device())) != VK_SUCCESS) {
    return false;
  }
  if (vkBindImageMemory(Device(), image.image.Get(), image.memory.Get(), 0) != VK_SUCCESS) return false;
  frameWidth = width;
  frameHeight = height;
  layoutsNeeded = true;
  return true;
}

bool VulkanDevice::CreateSourceView(int slot) {
  Image& image = images.at(Slot(slot));
  return MakeView(image.image.Get(), image.sourceView);
}

bool VulkanDevice::CreateOutputView(int slot) {
  Image& image = images.at(Slot(slot));
  return MakeView(image.image.Get(), image.outputView);
}

// Makes plain buffers for both directions, each holding one frame of tightly packed pixels. At 16
// bytes per pixel, 1920 x 1080 takes 33,177,600 bytes.
bool VulkanDevice::CreateReadbackTexture(uint32_t width, uint32_t height) {
  // Widened to 64 bits before multiplying: 16384 x 16384 x 16 is 2^32, which would wrap to 0 in 32
  // bits.
  const VkDeviceSize size = VkDeviceSize{width} * height * kBytesPerPixel;
  return MakeBuffer(readbackBuffer, size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true) &&
         MakeBuffer(uploadBuffer, size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true);
}

bool VulkanDevice::Check(VkResult result) {
  if (result != VK_SUCCESS) frameFailed = true;
  return result == VK_SUCCESS;
}

// The result can be dropped: after a refusal `recording` stays false, so the following steps do
// nothing and MapReadback reports the failure.
void VulkanDevice::BeginFrame() {
  StartRecording();
}

// Waits for a frame still on the queue (one whose readback was abandoned), then starts recording the new
// frame; what an abandoned frame left recorded is dropped.
bool VulkanDevice::StartRecording() {
  recording = false;
  if (submitted) {
    // An abandoned readback: its frame must finish before the command buffer and the sets are reused.
    const VkFence fences[] = {fence.Get()};
    if (!Check(vkWaitForFences(Device(), 1, fences, VK_TRUE, UINT64_MAX))) return false;
    submitted = false;
  }
  frameFailed = false;
  setsUsed = 0;
  uploadsInFrame = 0;
  commandsRecorded = false;
  if (!Check(vkResetCommandBuffer(commands, 0))) return false;
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  if (!Check(vkBeginCommandBuffer(commands, &begin))) return false;
  recording = true;
  if (layoutsNeeded) {
    // The images live in the general layout, the one that serves sampling, storage and copies alike.
    std::array<VkImageMemoryBarrier, kLayeredSlotCount> barriers{};
    uint32_t made = 0;
    for (size_t slot = 0; slot < kLayeredSlotCount; ++slot) {
      if (images[slot].image.Get() == VK_NULL_HANDLE) continue;
      const size_t i = made++;
      barriers[i].sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
      barriers[i].srcAccessMask = 0;
      barriers[i].dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT |
                                  VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
      barriers[i].oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
      barriers[i].newLayout = VK_IMAGE_LAYOUT_GENERAL;
      barriers[i].srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
      barriers[i].dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
      barriers[i].image = images[slot].image.Get();
      barriers[i].subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    }
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                         VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr,
                         0, nullptr, made, barriers.data());
    layoutsNeeded = false;
  }
  return true;
}

bool VulkanDevice::Recording() {
  if (!recording) {
    // For example, a Dispatch after SubmitFrame marks the frame failed, even though it is already
    // on the queue.
    frameFailed = true;  // a step out of order: the readback reports the failure
  }
  return recording && !frameFailed;
}

void VulkanDevice::Barrier() {
  // The first command of a frame has nothing recorded before it to wait for, so it just sets the
  // flag. Upload, constants and two dispatches thus give three barriers. Call this right before
  // recording a command that touches an image or buffer.
  if (!commandsRecorded) {
    commandsRecorded = true;
    return;
  }
  // A global barrier covers images and buffers alike, so the callers need not track which slot was
  // written last. The price is that successive commands do not overlap.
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
  if (!Recording()) return;
  const size_t bytes = static_cast<size_t>(rowPitch) * frameHeight;
  const uint32_t upload = uploadsInFrame++;
  if (upload > 0 && moreUploadBuffers.size() < upload) {
    moreUploadBuffers.emplace_back();
    if (!MakeBuffer(moreUploadBuffers.back(), VkDeviceSize{frameWidth} * frameHeight * kBytesPerPixel,
                    VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true)) {
      frameFailed = true;
      return;
    }
  }
  Buffer& staging = upload == 0 ? uploadBuffer : moreUploadBuffers[upload - 1];
  if (staging.mapped == nullptr || rowPitch != frameWidth * kBytesPerPixel || pixels.size_bytes() < bytes) {
    frameFailed = true;
    return;
  }
  std::memcpy(staging.mapped, pixels.data(), bytes);
  if (!staging.coherent) {
    const VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE, nullptr, staging.memory.Get(), 0,
                                    VK_WHOLE_SIZE};
    if (!Check(vkFlushMappedMemoryRanges(Device(), 1, &range))) return;
  }
  Barrier();
  VkBufferImageCopy region{};
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {frameWidth, frameHeight, 1};
  vkCmdCopyBufferToImage(commands, staging.buffer.Get(), images.at(Slot(slot)).image.Get(),
                         VK_IMAGE_LAYOUT_GENERAL, 1, &region);
}

void VulkanDevice::BindProgram() {
  if (!Recording()) return;
  // The binding holds for the rest of the command buffer, so once per frame is enough, before the
  // first Dispatch. Resetting the command buffer drops it.
  vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.Get());
}

// Can be called between dispatches: with constants A, a dispatch, constants B and another
// dispatch, the first sees A and the second B. Vulkan limits such an update to 65536 bytes and to
// sizes that are multiples of 4, which MorixConstants has to respect.
void VulkanDevice::UploadConstants(const MorixConstants& constants) {
  if (!Recording()) return;
  Barrier();
  // Recorded into the command buffer, so every dispatch sees the record as it was when it was queued.
  vkCmdUpdateBuffer(commands, constantBuffer.buffer.Get(), 0, sizeof(MorixConstants), &constants);
}

bool VulkanDevice::CreateLevelConstantBuffer() {
  // Made with the device: every descriptor set refers to it.
  return true;
}

void VulkanDevice::UploadLevelConstants(const LevelConstants& constants) {
  if (!Recording()) return;
  Barrier();
  vkCmdUpdateBuffer(commands, levelConstantBuffer.buffer.Get(), 0, sizeof(LevelConstants), &constants);
}

bool VulkanDevice::UploadTiles(std::span<const TileRecord> tiles) {
  // Out of order or after a refused step the frame is failed already, and its readback says so.
  if (!Recording()) return true;
  // BeginFrame waited for any frame still on the queue, so nothing reads the buffer now; the descriptor sets
  // name the buffer anew at each dispatch.
  if (tiles.size() > tileCapacity) {
    const size_t capacity = std::max(tiles.size(), 2 * tileCapacity);
    tileCapacity = 0;
    if (!MakeBuffer(tileBuffer, capacity * sizeof(TileRecord), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true)) {
      frameFailed = true;
      return false;
    }
    tileCapacity = capacity;
  }
  if (tileBuffer.mapped == nullptr) {
    frameFailed = true;
    return false;
  }
  std::memcpy(tileBuffer.mapped, tiles.data(), tiles.size_bytes());
  if (!tileBuffer.coherent) {
    const VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE, nullptr, tileBuffer.memory.Get(),
                                    0, VK_WHOLE_SIZE};
    if (!Check(vkFlushMappedMemoryRanges(Device(), 1, &range))) return true;
  }
  return true;
}

void VulkanDevice::Dispatch(std::span<const int> sourceSlots, std::span<const int> outputSlots,
                            uint32_t groupsX, uint32_t groupsY) {
  if (!Recording()) return;
  if (sourceSlots.empty() || outputSlots.empty() || tileBuffer.buffer.Get() == VK_NULL_HANDLE ||
      (setsUsed == descriptorSets.size() && !AddDescriptorSets(kDescriptorSetBlock))) {
    frameFailed = true;
    return;
  }
  const VkDescriptorSet set = descriptorSets[setsUsed++];
  // Every binding the program declares must hold a view; the unused ones repeat the first bound view of
  // their kind, which the stage never reads or writes.
  constexpr size_t kViews = kMaxSourceSlots + kMaxBoundSlots;
  std::array<VkDescriptorImageInfo, kViews> infos{};
  std::array<VkWriteDescriptorSet, kViews + 1> writes{};
  for (size_t i = 0; i < kMaxSourceSlots; ++i) {
    const int source = sourceSlots[i < sourceSlots.size() ? i : 0];
    infos[i] = {VK_NULL_HANDLE, images.at(Slot(source)).sourceView.Get(), VK_IMAGE_LAYOUT_GENERAL};
  }
  for (size_t i = 0; i < kMaxBoundSlots; ++i) {
    const int output = outputSlots[i < outputSlots.size() ? i : 0];
    infos[kMaxSourceSlots + i] = {VK_NULL_HANDLE, images.at(Slot(output)).outputView.Get(),
                                  VK_IMAGE_LAYOUT_GENERAL};
  }
  for (size_t i = 0; i < kViews; ++i) {
    const bool isSource = i < kMaxSourceSlots;
    writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    writes[i].dstSet = set;
    writes[i].dstBinding = isSource ? kSourceBinding + static_cast<uint32_t>(i)
                                    : kOutputBinding + static_cast<uint32_t>(i - kMaxSourceSlots);
    writes[i].descriptorCount = 1;
    writes[i].descriptorType = isSource ? VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE : VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    writes[i].pImageInfo = &infos[i];
  }
  const VkDescriptorBufferInfo tileDescriptor{tileBuffer.buffer.Get(), 0, VK_WHOLE_SIZE};
  VkWriteDescriptorSet& tileWrite = writes[kViews];
  tileWrite.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
  tileWrite.dstSet = set;
  tileWrite.dstBinding = kTileBinding;
  tileWrite.descriptorCount = 1;
  tileWrite.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  tileWrite.pBufferInfo = &tileDescriptor;
  vkUpdateDescriptorSets(Device(), static_cast<uint32_t>(writes.size()), writes.data(), 0, nullptr);
  Barrier();
  vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipelineLayout.Get(), 0, 1, &set, 0,
                          nullptr);
  vkCmdDispatch(commands, groupsX, groupsY, 1);
}

// Copies the whole frame area on the GPU. The slots must differ, as Vulkan does not allow a copy
// onto an overlapping region.
void VulkanDevice::CopyTexture(int fromSlot, int toSlot) {
  if (!Recording()) return;
  Barrier();
  VkImageCopy region{};
  region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.extent = {frameWidth, frameHeight, 1};
  vkCmdCopyImage(commands, images.at(Slot(fromSlot)).image.Get(), VK_IMAGE_LAYOUT_GENERAL,
                 images.at(Slot(toSlot)).image.Get(), VK_IMAGE_LAYOUT_GENERAL, 1, &region);
}

// Records the copy of a slot into the host-visible buffer; the pixels can be read after
// SubmitFrame, once MapReadback returns Ready. Record it after the last command that writes the
// slot.
void VulkanDevice::StartReadback(int slot) {
  if (!Recording()) return;
  Barrier();
  VkBufferImageCopy region{};
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {frameWidth, frameHeight, 1};
  vkCmdCopyImageToBuffer(commands, images.at(Slot(slot)).image.Get(), VK_IMAGE_LAYOUT_GENERAL,
                         readbackBuffer.buffer.Get(), 1, &region);
  // Waiting for the fence does not by itself make the copy's writes visible to the CPU; this
  // barrier does.
  VkMemoryBarrier toHost{};
  toHost.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
  toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &toHost, 0,
                       nullptr, 0, nullptr);
}

void VulkanDevice::SubmitFrame() {
  if (!Recording()) return;
  // Cleared before anything can fail, so a failed submit leaves no frame that looks open.
  recording = false;
  const VkFence fences[] = {fence.Get()};
  // The fence must be unsignaled when it is submitted. Left signaled from the last frame, it would
  // also make the new one look finished at once.
  if (!Check(vkEndCommandBuffer(commands)) || !Check(vkResetFences(Device(), 1, fences))) return;
  VkSubmitInfo submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &commands;
  if (Check(vkQueueSubmit(queue, 1, &submit, fence.Get()))) {
    // Set when the queue has accepted the frame, because waiting for a fence that was never
    // submitted would not end.
    submitted = true;
  }
}

// Polls without blocking. StillDrawing means call again, after WaitBeforeNextPoll; Ready and
// Failed end the frame.
ReadbackState VulkanDevice::MapReadback(ReadbackRows& rows) {
  if (frameFailed || !submitted || recording) {
    return ReadbackState::Failed;
  }
  const VkResult status = vkGetFenceStatus(Device(), fence.Get());
  if (status == VK_NOT_READY) {
    return ReadbackState::StillDrawing;
  }
  // The fence is no longer pending, whether the frame finished or the device reported an error, so
  // later code must not wait for it. A second call for the same frame therefore returns Failed.
  submitted = false;
  if (status != VK_SUCCESS || readbackBuffer.mapped == nullptr) {
    return ReadbackState::Failed;
  }
  if (!readbackBuffer.coherent) {
    // Discards what the CPU cache may hold of the buffer, so that the pixels read are those the
    // GPU wrote.
    const VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE, nullptr,
                                    readbackBuffer.memory.Get(), 0, VK_WHOLE_SIZE};
    if (vkInvalidateMappedMemoryRanges(Device(), 1, &range) != VK_SUCCESS) {
      return ReadbackState::Failed;
    }
  }
  // Points into the mapped buffer itself, without a copy: read the rows before the next frame is
  // submitted or the frame resources are released.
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
  return std::make_unique<VulkanDevice>(spirv, options, VulkanStep::None);
}

std::unique_ptr<GpuDevice> MakeVulkanDeviceFailingAt(std::span<const std::byte> spirv,
                                                     const VulkanDeviceOptions& options, VulkanStep failAt) {
  return std::make_unique<VulkanDevice>(spirv, options, failAt);
}

}  // namespace morix
