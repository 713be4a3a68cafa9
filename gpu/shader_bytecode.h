#pragma once

#include <cstddef>
#include <span>

namespace morix {

// The compute program (shader/morix_bokeh.hlsl) compiled for cs_5_0 when the program was built. Empty when
// the build had no compiler for that profile: creating the GPU context then fails at the shader step and
// every frame renders on the CPU. Nothing is compiled at run time.
std::span<const std::byte> ComputeShaderBytecode();

}  // namespace morix
