#pragma once

// For tests only: the Direct3D 11 device without its compute program, so that the steps that need no program
// (textures, views, upload, copies, readback) can be checked on a machine whose build embedded none.
// Dispatching on it runs nothing. Throws like MakeD3D11Device for the other steps.

#include <memory>

#include "gpu/gpu_device.h"

namespace morix {

std::unique_ptr<GpuDevice> MakeD3D11DeviceWithoutProgram();

}  // namespace morix
