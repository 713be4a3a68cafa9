#pragma once

// Row loops that the compiler vectorises by itself get one copy per instruction set, and each call runs the
// widest copy that the processor runs, or the one a test forces. The copies compute the same operations in
// the same order, lane by lane, so they give the same bits as each other (the tests run every copy that this
// machine can and compare). Only on x86-64 builds other than Windows (where the gather's wide kernels exist
// too); elsewhere the loop is compiled once.
//
// A function is written once, its body following the macro:
//   MORIX_VECTOR_FUNCTION(void, AddRows, (const float* a, float* out, int64_t n), (a, out, n)) {
//     for (int64_t i = 0; i < n; ++i) out[i] += a[i];
//   }
// which defines AddRows, choosing its copy per call, with the body inlined into each copy.

#include <cstdint>

#if defined(__GNUC__)
#define MORIX_ALWAYS_INLINE [[gnu::always_inline]] inline
#else
#define MORIX_ALWAYS_INLINE inline
#endif

namespace morix {

// The instruction sets that the copies are compiled for, widest first.
enum class VectorSet : int32_t {
  Avx512,    // AVX-512 Foundation
  Avx2,      // AVX2
  Baseline,  // what the whole program is compiled for
};

// True when this build has a copy for `set` and this processor runs it.
bool VectorSetSupported(VectorSet set);

// The copy that calls run: the forced one if any, otherwise the widest supported. Thread-safe.
VectorSet ActiveVectorSet();

// Tests only: makes later calls run the copy for `set`. Returns false, changing nothing, when `set` is not
// supported here. Meant to be set between renders.
bool ForceVectorSet(VectorSet set);
// Undoes ForceVectorSet.
void ResetVectorSet();

}  // namespace morix

#if defined(MORIX_GATHER_X86_TARGETS)
#define MORIX_VECTOR_FUNCTION(ret, name, params, args) \
  MORIX_ALWAYS_INLINE ret name##Body params;           \
  [[gnu::target("avx512f")]] ret name##Avx512 params { \
    return name##Body args;                            \
  }                                                    \
  [[gnu::target("avx2")]] ret name##Avx2 params {      \
    return name##Body args;                            \
  }                                                    \
  ret name##Baseline params {                          \
    return name##Body args;                            \
  }                                                    \
  ret name params {                                    \
    switch (::morix::ActiveVectorSet()) {              \
      case ::morix::VectorSet::Avx512:                 \
        return name##Avx512 args;                      \
      case ::morix::VectorSet::Avx2:                   \
        return name##Avx2 args;                        \
      case ::morix::VectorSet::Baseline:               \
        break;                                         \
    }                                                  \
    return name##Baseline args;                        \
  }                                                    \
  MORIX_ALWAYS_INLINE ret name##Body params
#else
#define MORIX_VECTOR_FUNCTION(ret, name, params, args) ret name params
#endif
