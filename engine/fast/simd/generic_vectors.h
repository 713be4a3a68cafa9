#pragma once

// The compiler's generic vectors, for per-set code that is written once for every set (per_set.h): each
// set's copy compiles them to its own registers, two or four of a narrower set's where one does not hold a
// vector. The baseline's gather kernel and the depth-of-field spread are written in them, loading and
// storing them through memcpy, which takes any alignment.
//
// Eight- and sixteen-float vectors passed by value would be passed differently with and without AVX, which
// GCC notes (-Wpsabi) wherever a copy without AVX defines a function that takes or returns one. They pass
// only between always-inlined helpers, never across a call, so a file that uses them turns the note off:
// for GCC in its compile options (engine/CMakeLists.txt; no pragma silences that note), for clang with a
// pragma.

#include <cstdint>

namespace morix::simd {

using Floats4 = float __attribute__((vector_size(16)));
using Floats8 = float __attribute__((vector_size(32)));
using Ints8 = int32_t __attribute__((vector_size(32)));
using Floats16 = float __attribute__((vector_size(64)));

}  // namespace morix::simd
