#pragma once

// The Direct3D 11 device behind the GPU pass sequence (Windows only): the hardware device, the compute
// program, its sampler and constant buffer, the frame-size textures with their views, the readback texture
// and a high-resolution waitable timer for the readback wait.

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "gpu/adapter_choice.h"
#include "gpu/gpu_device.h"

namespace morix {

// Makes the device in these steps, each failure throwing std::runtime_error with its message: the DXGI 1.1
// factory ("DXGI initialization failed"); the adapter by PrefersAdapter over the enumeration, software
// renderers skipped ("No hardware GPU available"); the device at feature level 11_0 without debug layer or
// single-threaded mode ("Direct3D 11 GPU initialization failed"); the compute program from `shaderBytecode`
// ("GPU shader initialization failed", also when it is empty); the bilinear clamp-to-edge sampler ("GPU
// sampler initialization failed"); the 16080-byte constant buffer ("GPU constant buffer allocation
// failed"); the waitable timer, whose absence is no error (the readback wait then sleeps 1 ms). Everything
// made before a failure is released on the way out. Not thread-safe; the context's render lock guards it.
std::unique_ptr<GpuDevice> MakeD3D11Device(std::span<const std::byte> shaderBytecode);

// The adapters that device creation would look at, in enumeration order. Throws "DXGI initialization
// failed" when there is no factory. For diagnostics and tests.
std::vector<AdapterDesc> DescribeD3D11Adapters();

}  // namespace morix
