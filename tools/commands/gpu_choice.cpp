/*
 * Chooses the command line's GPU backend before rendering and words which device rendered a frame.
 * The name InstallCliGpuBackend returns is what RenderedOn shows as `deviceName`.
 */
#include "tools/commands/gpu_choice.h"

#include "engine/api/gpu_backend.h"
#include "tools/cli_errors.h"
#include "tools/options/render_options.h"

#ifdef MORIX_HAS_VULKAN
#include "gpu/vulkan/vulkan_backend.h"
#include "gpu/vulkan/vulkan_device.h"
#endif

namespace morix {

std::string InstallCliGpuBackend(const RenderOptions& options) {
  if (options.gpu && options.effect.cpu) {
    throw UsageError("--gpu and --cpu exclude each other");
  }
  if (options.effect.cpu) {
    return {};
  }
  std::string name;
#ifdef MORIX_HAS_VULKAN
  // An empty name means no usable device: nothing is installed, and only --gpu makes that an
  // error, below. Both calls take the same flag so that they accept the same devices.
  name = DescribeVulkanDevice(options.allowSoftwareGpu);
  if (!name.empty()) {
    InstallVulkanGpuBackend(options.allowSoftwareGpu);
  }
#endif
  if (options.gpu && name.empty()) {
#ifdef MORIX_HAS_VULKAN
    throw CliError(kExitFileError, options.allowSoftwareGpu
                                       ? "--gpu: no usable GPU (no Vulkan device found)"
                                       : "--gpu: no usable GPU (no hardware Vulkan device found; "
                                         "--allow-software-gpu accepts a software one)");
#else
    throw CliError(kExitFileError, "--gpu: no usable GPU (this build has no GPU backend)");
#endif
  }
  return name;
}

std::string RenderedOn(RenderBackend backend, const std::string& deviceName) {
  if (backend == RenderBackend::Gpu) return "GPU (" + deviceName + ")";
  // The pointer is null when no backend was installed, as with --cpu; that frame is plain "CPU",
  // not a failure.
  const GpuBackend* gpu = InstalledGpuBackend();
  if (gpu != nullptr && gpu->Failed()) return "CPU (the GPU failed; the CPU renders until the program ends)";
  return "CPU";
}

}  // namespace morix
