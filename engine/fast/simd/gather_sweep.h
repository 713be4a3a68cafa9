#pragma once

// The seam between the fast gather and its per-instruction-set kernels. Plain C++: no vector types and no
// target macros. The baseline's and AVX2's kernels are gather_sweep-inl.h compiled once for each set;
// AVX-512's is an algorithm of its own behind the same entry (gather_sweep_avx512.cpp says why).

#include <cstdint>

namespace morix::simd {

// Pixels of one tile row: a multiple of every kernel's step (at most 16 lanes x 4 vectors), so the last step
// of a tile may run past its pixels into `out`. Narrow enough that the rows one tile row reads for all its
// taps stay in the core's own cache from one pair of rows to the next, even for kernels hundreds of pixels
// wide.
inline constexpr int32_t kTileWidth = 64;
// How far past a tile's first pixel plus its tap offset a kernel may read: the right neighbour of the last
// pixel of a tile. The planes' right padding covers it.
inline constexpr int32_t kTileReach = kTileWidth + 1;

// Output rows that one sweep covers at most. Each kernel walks them in blocks of its own height, as tall as
// its registers allow: the rows between two output rows are loaded once for both, so taller blocks load less
// per output pixel.
inline constexpr int kMaxSweepRows = 8;

// Floats per 64-byte line: a read's place within its line is its column offset modulo this, plus the plane's.
inline constexpr int kLinePositions = 16;

// One colour's sums over `count` neighbouring pixels of `rows` output rows one above the other: for each tap
// and plane, four weighted loads at the tap's two rows. The planes (one to four of the colour's: its colour
// plane and, where wanted, its alpha, weight and highlight planes) are addressed at the tile's first pixel.
// Output row r of tap t reads its upper row at `offset[r][t]` and `offset[r][t] + 1` from there and its lower
// row at `offset[r + 1][t]`, `offset[r + 1][t] + 1` (the lower row of one output row is the upper row of the
// next). The weights are `bilinear[4t .. 4t + 3]` (upper left, upper right, lower left, lower right), already
// multiplied by the tap's weight. The taps are listed twice: per plane k by their column offset modulo
// kLinePositions, those with remainder g at tapsByPosition[k][positionStart[k][g] ..
// positionStart[k][g + 1]) (kernels that read whole lines use these; the rows of every plane are a whole
// number of lines long); and in tap order for all the planes at once, at tapsInOrder (kernels that take the
// taps one by one use these). The lists may leave out taps whose reads of a plane (of every plane, in the
// second list) are all zeros: they add exactly nothing to its sums.
struct ColourSweep {
  static constexpr int kMaxPlanes = 4;
  const float* plane[kMaxPlanes] = {};
  int planes = 0;  // 1..kMaxPlanes
  const int64_t* offset[kMaxSweepRows + 1] = {};
  // When no read of the sweep is clamped to an edge row, each row's offsets are the first row's plus this
  // many floats a row (offset[r][t] == offset[0][t] + r * rowStride for every r and t), which kernels may use
  // instead of the table; 0 when some are clamped.
  int64_t rowStride = 0;
  const float* bilinear = nullptr;
  const uint16_t* tapsByPosition[kMaxPlanes] = {};
  const uint32_t* positionStart[kMaxPlanes] = {};  // kLinePositions + 1 entries each
  const uint16_t* tapsInOrder = nullptr;
  uint32_t tapsInOrderCount = 0;
  int32_t count = 0;  // 1..kTileWidth
  int32_t rows = 1;   // 1..kMaxSweepRows
  // Sums per pixel of each row and plane, in the planes' order, each with room for kTileWidth values and
  // 64-byte aligned.
  float* out[kMaxSweepRows][kMaxPlanes] = {};
};

// The kernel's copies, one per instruction set compiled into this build (per_set.h): one entry, whichever
// algorithm a set runs. Pure; thread-safe.
void SweepBaseline(const ColourSweep& s);
#if defined(MORIX_X86_WIDE_TARGETS)
void SweepAvx2(const ColourSweep& s);
void SweepAvx512(const ColourSweep& s);
#endif

}  // namespace morix::simd
