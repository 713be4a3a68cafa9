// The gather kernel, written once and compiled once per instruction set. Include it inside a per-target
// namespace after defining there:
//   Vec                      a vector of kLanes floats
//   kLanes                   lanes per vector
//   kVectorsPlain            vectors per step (kLanes * kVectorsPlain pixels) for three sums;
//   kVectorsMasked           the same for four sums: as many as keep every sum and weight in a register
//   Vec Load(const float*)   unaligned load
//   Vec Broadcast(float)
//   Vec MulAdd(Vec a, Vec b, Vec c)   a * b + c (fused where the target has it)
// and including <cstdint>, <cstring> and gather_sweep.h. It uses nothing from other headers' inline
// functions, so no instruction-set-specific copy of a shared inline function can leak into the rest of the
// program.

namespace {

static_assert(morix::simd::kTileWidth % (kLanes * kVectorsPlain) == 0);
static_assert(morix::simd::kTileWidth % (kLanes * kVectorsMasked) == 0);

// A step of pixels keeps its sums in registers through all taps; each tap's rows are then read as one
// stretch of neighbouring floats per plane, which the caches stream well.
template <bool kHighlight>
void SweepTaps(const morix::simd::ColourSweep& s) {
  constexpr int kVectors = kHighlight ? kVectorsMasked : kVectorsPlain;
  constexpr int32_t kStep = kLanes * kVectors;
  constexpr int kSums = kHighlight ? 4 : 3;
  const float* planes[4] = {s.colour, s.alpha, s.weight, s.highlight};
  for (int32_t x = 0; x < s.count; x += kStep) {
    Vec acc[kSums][kVectors];
    for (int k = 0; k < kSums; ++k) {
      for (int v = 0; v < kVectors; ++v) acc[k][v] = Broadcast(0.0f);
    }
    for (uint32_t t = 0; t < s.taps; ++t) {
      const Vec w00 = Broadcast(s.bilinear[4 * t + 0]);
      const Vec w10 = Broadcast(s.bilinear[4 * t + 1]);
      const Vec w01 = Broadcast(s.bilinear[4 * t + 2]);
      const Vec w11 = Broadcast(s.bilinear[4 * t + 3]);
      const int64_t o0 = s.offset0[t] + x;
      const int64_t o1 = s.offset1[t] + x;
      for (int k = 0; k < kSums; ++k) {
        const float* p0 = planes[k] + o0;
        const float* p1 = planes[k] + o1;
        for (int v = 0; v < kVectors; ++v) {
          acc[k][v] = MulAdd(w00, Load(p0 + v * kLanes), acc[k][v]);
          acc[k][v] = MulAdd(w10, Load(p0 + v * kLanes + 1), acc[k][v]);
          acc[k][v] = MulAdd(w01, Load(p1 + v * kLanes), acc[k][v]);
          acc[k][v] = MulAdd(w11, Load(p1 + v * kLanes + 1), acc[k][v]);
        }
      }
    }
    for (int k = 0; k < kSums; ++k) {
      for (int v = 0; v < kVectors; ++v) std::memcpy(s.out[k] + x + v * kLanes, &acc[k][v], sizeof(Vec));
    }
  }
}

void Sweep(const morix::simd::ColourSweep& s) {
  if (s.highlight != nullptr) {
    SweepTaps<true>(s);
  } else {
    SweepTaps<false>(s);
  }
}

}  // namespace
