#include "gpu/d3d11/d3d11_backend.h"

#include "engine/api/gpu_backend.h"
#include "gpu/d3d11/d3d11_device.h"
#include "gpu/shader_bytecode.h"
#include "gpu/shared_gpu_backend.h"

namespace morix {

void InstallD3D11GpuBackend() {
  // Never destroyed: a render may run on it up to the end, and nothing of Direct3D should be torn down while
  // the host unloads the library. The set-down releases the context itself.
  static SharedGpuBackend* const backend =
      new SharedGpuBackend([] { return MakeD3D11Device(ComputeShaderBytecode()); });
  InstallGpuBackend(backend);
}

}  // namespace morix
