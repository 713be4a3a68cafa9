#pragma once

// Row loops that the compiler vectorises by itself get one copy per instruction set, and each call runs the
// copy of the set in force (instruction_set.h): the widest that the processor runs, or the one a test forces.
// The copies compute the same operations in the same order, lane by lane (nothing is contracted into a fused
// multiply-add), so they give the same bits as each other (the tests run every copy that this machine can
// and compare). Where the build has no wide sets the loop is compiled once.
//
// A function is written once, its body following the macro:
//   MORIX_VECTOR_FUNCTION(void, AddRows, (const float* a, float* out, int64_t n), (a, out, n)) {
//     for (int64_t i = 0; i < n; ++i) out[i] += a[i];
//   }
// which defines AddRows, choosing its copy per call, with the body inlined into each copy.

#include <cstdint>

#include "engine/fast/instruction_set.h"

#if defined(__GNUC__)
#define MORIX_ALWAYS_INLINE [[gnu::always_inline]] inline
#else
#define MORIX_ALWAYS_INLINE inline
#endif

#if defined(MORIX_X86_WIDE_TARGETS)
#define MORIX_VECTOR_FUNCTION(ret, name, params, args)          \
  MORIX_ALWAYS_INLINE ret name##Body params;                    \
  [[gnu::target("avx512f,avx2,fma")]] ret name##Avx512 params { \
    return name##Body args;                                     \
  }                                                             \
  [[gnu::target("avx2,fma")]] ret name##Avx2 params {           \
    return name##Body args;                                     \
  }                                                             \
  ret name##Baseline params {                                   \
    return name##Body args;                                     \
  }                                                             \
  ret name params {                                             \
    switch (::morix::ActiveInstructionSet()) {                  \
      case ::morix::InstructionSet::Avx512:                     \
        return name##Avx512 args;                               \
      case ::morix::InstructionSet::Avx2:                       \
        return name##Avx2 args;                                 \
      case ::morix::InstructionSet::Baseline:                   \
        break;                                                  \
    }                                                           \
    return name##Baseline args;                                 \
  }                                                             \
  MORIX_ALWAYS_INLINE ret name##Body params
#else
#define MORIX_VECTOR_FUNCTION(ret, name, params, args) ret name params
#endif
