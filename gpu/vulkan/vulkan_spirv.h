#pragma once

#include <cstddef>
#include <span>

namespace morix {

// The compute program (shader/morix_bokeh.hlsl) compiled to SPIR-V when the program was built, with the
// constant buffer in its HLSL packing and the registers at bindings 0..7 of set 0 (see compile_spirv.cmake).
// Its size is a multiple of four bytes and its start is four-byte aligned.
std::span<const std::byte> VulkanShaderSpirv();

}  // namespace morix
