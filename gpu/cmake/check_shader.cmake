# Compiles the HLSL compute program to SPIR-V with glslang's HLSL front end, so that syntax and type errors
# fail the build even where no cs_5_0 compiler exists, and writes glslang's reflection (constant buffer
# offsets, bindings, group size) for the layout test.
#   cmake -DGLSLANG=<glslangValidator> -DSOURCE=<.hlsl> -DINCLUDE=<dir> -DSPIRV=<.spv> -DREFLECTION=<.txt>
#         -P check_shader.cmake
execute_process(
  COMMAND "${GLSLANG}" -D -S comp -e main -V --target-env vulkan1.0 --reflect-all-block-variables -q
          "-I${INCLUDE}" "${SOURCE}" -o "${SPIRV}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  file(REMOVE "${SPIRV}" "${REFLECTION}")
  message(FATAL_ERROR "The compute shader does not compile (glslang, HLSL front end):\n${output}")
endif()
file(WRITE "${REFLECTION}" "${output}")
