// The gather kernel for AVX-512: 16-lane vectors, two per step, three output rows per block (eighteen sums,
// the four weights and a row's three lines fit the thirty-two registers; two rows with the highlight sums).
// Each row is loaded as three whole, aligned cache lines and the vectors are permuted out of them, instead of
// four unaligned loads that each straddle two lines. Measured in one run against unaligned loads (with the
// right-hand neighbours shifted in), one thread, 1920x1080, 180 taps: equal at R=20, 13% faster at R=60,
// 18% at R=150, 8% at R=500; 15% slower only when a kernel's rows all fit in the first-level cache (R=2).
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

constexpr bool kAlignedLoads = true;
// Where a tap's first float sits within its 64-byte line, and the lane permutations that pick a vector
// starting there, and one starting a float later, out of two neighbouring lines.
struct Phase {
  int64_t shift;
  __m512i left;
  __m512i right;
};
inline Phase PhaseOf(const float* first) {
  const auto shift = static_cast<int64_t>((reinterpret_cast<uintptr_t>(first) / sizeof(float)) % 16);
  const __m512i lanes =
      _mm512_add_epi32(_mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0),
                       _mm512_set1_epi32(static_cast<int>(shift)));
  return {shift, lanes, _mm512_add_epi32(lanes, _mm512_set1_epi32(1))};
}
inline Vec LoadLine(const float* p) {
  return _mm512_load_ps(p);
}
inline Vec LeftOf(Vec a, Vec b, const Phase& phase) {
  return _mm512_permutex2var_ps(a, phase.left, b);
}
inline Vec RightOf(Vec a, Vec b, const Phase& phase) {
  return _mm512_permutex2var_ps(a, phase.right, b);
}

#include "simd/gather_sweep-inl.h"

}  // namespace avx512

void SweepAvx512(const ColourSweep& s) {
  avx512::Sweep(s);
}

}  // namespace morix::simd
