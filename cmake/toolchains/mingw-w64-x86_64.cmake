# Cross build for 64-bit Windows with Debian's mingw-w64 compilers. The posix thread model is the one whose
# C++ library has std::thread and std::mutex; the C++ runtime is linked statically so that the plug-in and
# the test programs need nothing beside the system's own DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_morix_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_morix_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_morix_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_morix_triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_morix_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler keeps the stack 16-byte aligned only, yet spills 32- and 64-byte vectors (of the engine's AVX2
# and AVX-512 code) with aligned moves, which fault on such a stack. The assembler writes every aligned vector
# move as its unaligned form instead: the same speed on aligned data, and no fault on the rest.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")

# Test programs run under Wine; gtest_discover_tests lists their tests through it at build time.
find_program(MORIX_WINE wine)
if(MORIX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MORIX_WINE})
endif()
