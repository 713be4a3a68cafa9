#pragma once

// How code gets a copy per instruction set: the one mechanism of the engine's vector code. Each set's copy
// of a function F is F##Baseline, F##Avx2 or F##Avx512, compiled with that set's target attribute below (and
// nothing else: no file is compiled with a set's compiler flags, so no copy of a shared inline function made
// for a wide set can take the place of the baseline's at link time); every call goes through the one
// dispatcher, CopyFor (instruction_set.h), which picks the copy of the set in force. Where the build has no
// wide sets there is only the baseline's code.
//
// A function whose loops the compiler vectorises by itself is written once, its body following the macro:
//   MORIX_VECTOR_FUNCTION(void, AddRows, (const float* a, float* out, int64_t n), (a, out, n)) {
//     for (int64_t i = 0; i < n; ++i) out[i] += a[i];
//   }
// which defines a copy per set with the body inlined into each, and AddRows, which calls the copy in force.
// The copies compute the same operations in the same order, lane by lane (nothing is contracted into a
// fused multiply-add), so they give the same bits as each other (the tests run every copy that this machine
// can and compare).
//
// A kernel written for each set's own registers (the gather's) is a file per set whose code stands between
// MORIX_BEGIN_AVX2 (or MORIX_BEGIN_AVX512) and MORIX_END_SET, after its includes, and defines the set's
// copy of the entry; MORIX_COPIES(F) lists the copies for the dispatcher.

#include <cstdint>

#include "engine/fast/instruction_set.h"

#if defined(__GNUC__)
#define MORIX_ALWAYS_INLINE [[gnu::always_inline]] inline
#else
#define MORIX_ALWAYS_INLINE inline
#endif

#if defined(MORIX_X86_WIDE_TARGETS)

// The wide sets' targets, each named once: AVX2 with fused multiply-add, and AVX-512 Foundation besides.
#define MORIX_AVX2_TARGETS "avx2,fma"
#define MORIX_AVX512_TARGETS "avx512f,avx2,fma"
#define MORIX_TARGET_AVX2 [[gnu::target(MORIX_AVX2_TARGETS)]]
#define MORIX_TARGET_AVX512 [[gnu::target(MORIX_AVX512_TARGETS)]]

// The same targets for every function defined in a stretch of code.
#define MORIX_PRAGMA_TEXT(text) _Pragma(#text)
#define MORIX_PRAGMA(text) MORIX_PRAGMA_TEXT(text)
#if defined(__clang__)
#define MORIX_BEGIN_TARGETS(targets) \
  MORIX_PRAGMA(clang attribute push(__attribute__((target(targets))), apply_to = function))
#define MORIX_END_SET MORIX_PRAGMA(clang attribute pop)
#else
#define MORIX_BEGIN_TARGETS(targets) MORIX_PRAGMA(GCC push_options) MORIX_PRAGMA(GCC target(targets))
#define MORIX_END_SET MORIX_PRAGMA(GCC pop_options)
#endif
#define MORIX_BEGIN_AVX2 MORIX_BEGIN_TARGETS(MORIX_AVX2_TARGETS)
#define MORIX_BEGIN_AVX512 MORIX_BEGIN_TARGETS(MORIX_AVX512_TARGETS)

// The copies of F, in kInstructionSets' order.
#define MORIX_COPIES(name) \
  { &name##Baseline, &name##Avx2, &name##Avx512 }

#define MORIX_VECTOR_FUNCTION(ret, name, params, args)                         \
  MORIX_ALWAYS_INLINE ret name##Body params;                                   \
  MORIX_TARGET_AVX512 ret name##Avx512 params {                                \
    return name##Body args;                                                    \
  }                                                                            \
  MORIX_TARGET_AVX2 ret name##Avx2 params {                                    \
    return name##Body args;                                                    \
  }                                                                            \
  ret name##Baseline params {                                                  \
    return name##Body args;                                                    \
  }                                                                            \
  ret name params {                                                            \
    static constexpr ::morix::PerSet<ret params> kCopies = MORIX_COPIES(name); \
    return ::morix::CopyFor(kCopies, ::morix::ActiveInstructionSet()) args;    \
  }                                                                            \
  MORIX_ALWAYS_INLINE ret name##Body params

#else

#define MORIX_COPIES(name) \
  { &name##Baseline, &name##Baseline, &name##Baseline }
#define MORIX_VECTOR_FUNCTION(ret, name, params, args) ret name params

#endif
