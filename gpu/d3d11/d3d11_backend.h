#pragma once

namespace morix {

// Installs the plug-in's GPU backend: one shared context over a Direct3D 11 device made with the compute
// program embedded at build time (none without a cs_5_0 compiler: context creation then fails at the shader
// step and frames render on the CPU). Call at start-up, before the first render; calling it again changes
// nothing. The backend lives until the process ends; the host's global set-down releases its context
// through releaseGpuContext.
void InstallD3D11GpuBackend();

}  // namespace morix
