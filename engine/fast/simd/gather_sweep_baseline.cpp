// The gather kernel for the baseline, any processor: 4-lane vectors in the compiler's generic vector
// extension (generic_vectors.h: SSE2 on x86-64, NEON on ARM, plain scalar code elsewhere), multiply then
// add.
#include <cstdint>
#include <cstring>

#include "engine/fast/simd/gather_sweep.h"
#include "engine/fast/simd/generic_vectors.h"

namespace morix::simd {
namespace baseline {

using Vec = Floats4;
constexpr int32_t kLanes = 4;
constexpr int kVectors = 1;
constexpr int kRows = 2;
constexpr int kHighlightRows = 2;

inline Vec Load(const float* p) {
  Vec v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline Vec Broadcast(float f) {
  return Vec{f, f, f, f};
}
inline Vec MulAdd(Vec a, Vec b, Vec c) {
  return a * b + c;
}
inline void KeepInRegister(Vec&) {}

#include "engine/fast/simd/gather_sweep-inl.h"

}  // namespace baseline

void SweepBaseline(const ColourSweep& s) {
  baseline::Sweep(s);
}

}  // namespace morix::simd
