// The gather kernel for AVX-512: 16-lane vectors, two per step, three output rows per block (eighteen sums,
// the four weights and a row's three loads fit the thirty-two registers; two rows with the highlight sums).
// Each row is loaded as three neighbouring vectors and the right-hand neighbours are made by shifting in a
// lane, instead of three more unaligned loads. Measured against one vector by four rows, four by one and two
// by two, in one run.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "simd/gather_sweep.h"

namespace morix::simd {
namespace avx512 {

using Vec = __m512;
constexpr int32_t kLanes = 16;
constexpr int kVectors = 2;
constexpr int kRows = 3;
constexpr int kHighlightRows = 2;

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

constexpr bool kShiftedLoads = true;
// Lanes 1..15 of `v` followed by lane 0 of `next`. The masked form with every lane selected is the same
// instruction; it names its pass-through operand, where the plain form's undefined one trips GCC 12's
// uninitialised-value warning.
inline Vec ShiftInNext(Vec v, Vec next) {
  const __m512i lo = _mm512_castps_si512(v);
  return _mm512_castsi512_ps(_mm512_mask_alignr_epi32(lo, 0xffff, _mm512_castps_si512(next), lo, 1));
}

#include "simd/gather_sweep-inl.h"

}  // namespace avx512

void SweepAvx512(const ColourSweep& s) {
  avx512::Sweep(s);
}

}  // namespace morix::simd
