// The gather kernel for AVX2 with FMA: 8-lane vectors, one per step, three output rows per block (nine sums,
// the four weights and the loads fit the sixteen registers; twelve sums with the highlight spill a few).
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "engine/fast/per_set.h"
#include "engine/fast/simd/gather_sweep.h"

MORIX_BEGIN_AVX2

namespace morix::simd {
namespace avx2 {

using Vec = __m256;
constexpr int32_t kLanes = 8;
constexpr int kVectors = 1;
constexpr int kRows = 3;
constexpr int kHighlightRows = 2;

inline Vec Load(const float* p) {
  return _mm256_loadu_ps(p);
}
inline Vec Broadcast(float f) {
  return _mm256_set1_ps(f);
}
inline Vec MulAdd(Vec a, Vec b, Vec c) {
  return _mm256_fmadd_ps(a, b, c);
}
// A row loaded for one output row is used again by the next: kept in a register, it is loaded once instead
// of being folded into each multiply-add as a memory operand, which loads it twice.
inline void KeepInRegister(Vec& v) {
  asm("" : "+v"(v));
}

#include "engine/fast/simd/gather_sweep-inl.h"

}  // namespace avx2

void SweepAvx2(const ColourSweep& s) {
  avx2::Sweep(s);
}

}  // namespace morix::simd

MORIX_END_SET
