#pragma once

// The compiler's generic vectors, for per-set code that is written once for every set (per_set.h): each
// set's copy compiles them to its own registers, two or four of a narrower set's where one does not hold a
// vector. The baseline's gather kernel and the depth-of-field spread are written in them; loads and stores
// take any alignment.
//
// Eight- and sixteen-float vectors passed by value would be passed differently with and without AVX, which
// GCC notes (-Wpsabi) wherever a copy without AVX defines a function that takes or returns one. They pass
// only between always-inlined helpers (these included), never across a call, so a file that uses them turns
// the note off: for GCC in its compile options (engine/CMakeLists.txt; no pragma silences that note), for
// clang with a pragma.

#include <cstdint>
#include <cstring>

#include "engine/fast/per_set.h"

namespace morix::simd {

using Floats4 = float __attribute__((vector_size(16)));
using Floats8 = float __attribute__((vector_size(32)));
using Ints8 = int32_t __attribute__((vector_size(32)));
using Floats16 = float __attribute__((vector_size(64)));

template <typename Vector>
MORIX_ALWAYS_INLINE Vector LoadVector(const float* p) {
  Vector v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename Vector>
MORIX_ALWAYS_INLINE void StoreVector(float* p, Vector v) {
  std::memcpy(p, &v, sizeof v);
}

}  // namespace morix::simd
