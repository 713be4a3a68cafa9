// The gather kernel for AVX-512: 16-lane vectors, one per step, four output rows per block (twelve or sixteen
// sums, the four weights and the loads fit the thirty-two registers). Measured against two vectors by two
// rows, two by four and one by six or eight rows: this shape loads least per multiply-add without spilling.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "simd/gather_sweep.h"

namespace morix::simd {
namespace avx512 {

using Vec = __m512;
constexpr int32_t kLanes = 16;
constexpr int kVectors = 1;
constexpr int kRows = 4;

inline Vec Load(const float* p) {
  return _mm512_loadu_ps(p);
}
inline Vec Broadcast(float f) {
  return _mm512_set1_ps(f);
}
inline Vec MulAdd(Vec a, Vec b, Vec c) {
  return _mm512_fmadd_ps(a, b, c);
}
// A row loaded for one output row is used again by the next: kept in a register, it is loaded once instead
// of being folded into each multiply-add as a memory operand, which loads it twice.
inline void KeepInRegister(Vec& v) {
  asm("" : "+v"(v));
}

#include "simd/gather_sweep-inl.h"

}  // namespace avx512

void SweepAvx512(const ColourSweep& s) {
  avx512::Sweep(s);
}

}  // namespace morix::simd
