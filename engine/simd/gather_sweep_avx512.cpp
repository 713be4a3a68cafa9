// The gather kernel for AVX-512: 16-lane vectors, two per step (thirty-two registers hold the sums of two
// rows, the four weights and the loads).
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "simd/gather_sweep.h"

namespace morix::simd {
namespace avx512 {

using Vec = __m512;
constexpr int32_t kLanes = 16;
constexpr int kVectors = 2;

inline Vec Load(const float* p) {
  return _mm512_loadu_ps(p);
}
inline Vec Broadcast(float f) {
  return _mm512_set1_ps(f);
}
inline Vec MulAdd(Vec a, Vec b, Vec c) {
  return _mm512_fmadd_ps(a, b, c);
}

#include "simd/gather_sweep-inl.h"

}  // namespace avx512

void SweepAvx512(const ColourSweep& s) {
  avx512::Sweep(s);
}

}  // namespace morix::simd
