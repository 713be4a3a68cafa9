#include "gpu/vulkan/vulkan_backend.h"

#include "engine/api/gpu_backend.h"
#include "gpu/shared_gpu_backend.h"
#include "gpu/vulkan/vulkan_device.h"
#include "gpu/vulkan/vulkan_spirv.h"

namespace morix {

void InstallVulkanGpuBackend(bool allowSoftware) {
  // Never destroyed: a render may run on it up to the end of the process.
  static SharedGpuBackend* const backend = new SharedGpuBackend([allowSoftware] {
    VulkanDeviceOptions options;
    options.allowSoftware = allowSoftware;
    return MakeVulkanDevice(VulkanShaderSpirv(), options);
  });
  InstallGpuBackend(backend);
}

}  // namespace morix
