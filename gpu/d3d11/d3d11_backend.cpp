#include "d3d11_backend.h"

#include "d3d11_device.h"
#include "gpu_backend.h"
#include "shader_bytecode.h"
#include "shared_gpu_backend.h"

namespace morix {

void InstallD3D11GpuBackend() {
  // Never destroyed: a render may run on it up to the end, and nothing of Direct3D should be torn down while
  // the host unloads the library. The set-down releases the context itself.
  static SharedGpuBackend* const backend =
      new SharedGpuBackend([] { return MakeD3D11Device(ComputeShaderBytecode()); });
  InstallGpuBackend(backend);
}

}  // namespace morix
