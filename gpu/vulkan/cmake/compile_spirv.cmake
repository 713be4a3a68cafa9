# Compiles the HLSL compute program to SPIR-V for Vulkan, keeping the constant buffer's HLSL packing (the same
# 16080-byte record) and giving each register class its own range of descriptor bindings in set 0:
# t0..t5 -> 0..5 (sampled images), t6 -> 6 (the tile list, a storage buffer), u0..u2 -> 7..9 (storage
# images), s0 -> 10 (sampler), b0 and b1 -> 11 and 12 (uniform buffers). Then writes the C++ source that embeds the words.
#   cmake -DGLSLANG=<glslangValidator> -DSOURCE=<.hlsl> -DINCLUDE=<dir> -DSPIRV=<.spv> -DOUTPUT=<.cpp>
#         -P compile_spirv.cmake
execute_process(
  COMMAND "${GLSLANG}" -D -S comp -e main -V --target-env vulkan1.0 --hlsl-offsets
          --shift-texture-binding 0 --shift-image-binding 7 --shift-sampler-binding 10 --shift-UBO-binding 11
          --resource-set-binding 0 -q "-I${INCLUDE}" "${SOURCE}" -o "${SPIRV}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  file(REMOVE "${SPIRV}")
  message(FATAL_ERROR "The compute shader does not compile to SPIR-V:\n${output}")
endif()
file(READ "${SPIRV}" hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR count "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPEAT "0x..," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
# alignas(4): Vulkan takes the program as 32-bit words.
set(text "// Generated when the program is built; do not edit.\n#include \"gpu/vulkan/vulkan_spirv.h\"\n\nnamespace morix {\n\nstd::span<const std::byte> VulkanShaderSpirv() {\n  alignas(4) static constexpr unsigned char kSpirv[${count}] = {\n    ${bytes}\n  };\n  return std::as_bytes(std::span<const unsigned char>(kSpirv));\n}\n\n}  // namespace morix\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
  if(previous STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${text}")
