#pragma once

#include <string>

namespace morix {

// Installs the program's GPU backend over a Vulkan device: one shared context made with the SPIR-V embedded
// at build time on the device that MakeVulkanDevice chooses (software devices only with `allowSoftware`).
// Call at start-up, before the first render; a second call changes nothing (the first choice stays). The
// backend lives until the process ends.
void InstallVulkanGpuBackend(bool allowSoftware);

}  // namespace morix
