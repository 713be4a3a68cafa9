#pragma once

// The seam between the fast gather and its per-instruction-set kernels. Plain C++: no vector types and no
// target macros. Each kernel file compiles gather_sweep-inl.h once for its instruction set.

#include <cstdint>

namespace morix::simd {

// Pixels of one tile row: a multiple of every kernel's step (at most 16 lanes x 8 vectors), so the last step
// of a tile may run past its pixels into `out`.
inline constexpr int32_t kTileWidth = 128;
// How far past a tile's first pixel plus its tap offset a kernel may read: the right neighbour of the last
// pixel of a tile. The planes' right padding covers it.
inline constexpr int32_t kTileReach = kTileWidth + 1;

// One colour's sums over `count` neighbouring pixels of a row: for each tap, four weighted loads per plane at
// the tap's two rows. The plane pointers address the tile's first pixel; tap t reads at `offset0[t]` and
// `offset0[t] + 1` (upper row) and `offset1[t]`, `offset1[t] + 1` (lower row) from there, with the weights
// `bilinear[4t .. 4t + 3]` (upper left, upper right, lower left, lower right), already multiplied by the
// tap's weight. `highlight` is null when no highlight sum is wanted.
struct ColourSweep {
  const float* colour = nullptr;
  const float* alpha = nullptr;
  const float* weight = nullptr;
  const float* highlight = nullptr;
  const int64_t* offset0 = nullptr;
  const int64_t* offset1 = nullptr;
  const float* bilinear = nullptr;
  uint32_t taps = 0;
  int32_t count = 0;  // 1..kTileWidth
  // Sums per pixel, each with room for kTileWidth values: colour, alpha, weight, highlight (unused when
  // `highlight` is null).
  float* out[4] = {};
};

// The kernels, one per instruction set compiled into this build. Pure; thread-safe.
void SweepPortable(const ColourSweep& s);
#if defined(MORIX_GATHER_X86_TARGETS)
void SweepAvx2(const ColourSweep& s);
void SweepAvx512(const ColourSweep& s);
#endif

}  // namespace morix::simd
