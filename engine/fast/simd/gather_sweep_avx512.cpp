// The gather kernel for AVX-512, grouped by where a read falls within its 64-byte line: an algorithm of its
// own behind the same entry as the other sets' kernels (gather_sweep.h, per_set.h), not the shared kernel
// (gather_sweep-inl.h) with wider vectors. It rests on what only this set has: a vector is a whole line, so a
// read's place within its line is a whole vector's shift, which one two-source lane permutation undoes. The
// shared kernel's unaligned loads, a line long here, would span two lines on fifteen reads in sixteen (AVX2's
// half-line loads on seven); with AVX2's eight lanes a line is two vectors, and shifting sums across them
// takes a permutation and a blend each, so AVX2 keeps the shared kernel.
//
// A tap's reads are unaligned for almost every offset, and picking a vector out of two aligned lines costs a
// lane permutation, which runs on the same two pipes as the multiply-adds. But every read whose first float
// sits at the same place p within its line can be made aligned at once: summed on pixels shifted by p, its
// loads are whole lines. So the kernel takes the reads in sixteen groups by p, sums each group on shifted
// pixels with aligned loads only, and shifts the group's sums back with one permutation per vector, once per
// group instead of once per tap. A step of 64 pixels then needs five lines per row and read (one more than
// the pixels need, the price of the shift), loaded once and used for the two output rows that share the row.
//
// Measured with the kernel alone on one thread (180 taps, two planes, sweeps of 64 x 8 pixels along a band of
// 1920-pixel rows), against the permute-per-tap form that this replaces: 0.092 -> 0.064 ns per pixel, tap
// and plane at R=20, 0.109 -> 0.082 at R=60, 0.147 -> 0.108 at R=150.
#include <immintrin.h>

#include <cstdint>

#include "engine/fast/per_set.h"
#include "engine/fast/simd/gather_sweep.h"

MORIX_BEGIN_AVX512

namespace morix::simd {
namespace avx512 {
namespace {

using Vec = __m512;
constexpr int32_t kLanes = 16;
constexpr int kVectors = 4;  // a step is a whole tile row
constexpr int kBlockRows = 4;
constexpr int kPositions = kLinePositions;
static_assert(kTileWidth % (kLanes * kVectors) == 0);

// Where float `p` sits within its 64-byte line.
int PositionOf(const float* p) {
  return static_cast<int>((reinterpret_cast<uintptr_t>(p) / sizeof(float)) % kPositions);
}

// The taps whose corner `corner` (0 left, 1 right) starts at `position` within its line.
struct Group {
  const uint16_t* taps;
  uint32_t count;
  int corner;
};

// A loaded line used by two output rows stays in a register instead of being folded into both multiply-adds
// as a memory operand, which would load it twice.
inline void KeepInRegister(Vec& v) {
  asm("" : "+v"(v));
}

// Adds the group's reads into acc, on pixels shifted by `position`: each read's weighted lines at the rows
// of the block. kLines is kVectors + 1, or kVectors where the shift is zero and the last line is not needed.
// Always inlined: called out of line, it takes acc by reference from memory, and the gather ran about half as
// fast (measured, R=20 and R=60).
// With kRegular (ColourSweep::rowStride set), each read's rows are its first row's plus whole strides: one
// offset from the table per read instead of one per row, which leaves the loads and multiply-adds more of the
// core's issue slots.
template <int kBlock, int kLines, bool kRegular>
[[gnu::always_inline]] inline void SumGroup(const ColourSweep& s, const float* plane, int64_t x,
                                            const Group& group, int position, const int64_t* const* offsets,
                                            Vec (&acc)[kBlock][kVectors + 1]) {
  const float* weights = s.bilinear + group.corner;
  const int64_t shift = x + group.corner - position;
  for (uint32_t i = 0; i < group.count; ++i) {
    // Right reads go backwards: their lines are those the left reads of the same taps loaded last, at the end
    // of the previous position, so the most recent come first while they are still in the first-level cache.
    const uint32_t t = group.taps[group.corner == 0 ? i : group.count - 1 - i];
    const Vec upper = _mm512_set1_ps(weights[4 * t]);
    const Vec lower = _mm512_set1_ps(weights[4 * t + 2]);
    const float* first = plane + offsets[0][t] + shift;
    for (int j = 0; j <= kBlock; ++j) {
      const float* row = kRegular ? first + j * s.rowStride : plane + offsets[j][t] + shift;
      for (int u = 0; u < kLines; ++u) {
        Vec line = _mm512_load_ps(row + u * kLanes);
        KeepInRegister(line);
        if (j < kBlock) acc[j][u] = _mm512_fmadd_ps(upper, line, acc[j][u]);
        if (j > 0) acc[j - 1][u] = _mm512_fmadd_ps(lower, line, acc[j - 1][u]);
      }
    }
  }
}

// One plane's sums for output rows [firstRow, firstRow + kBlock).
template <int kBlock>
void SweepPlane(const ColourSweep& s, int k, int firstRow) {
  const float* plane = s.plane[k];
  const uint16_t* tapsByPosition = s.tapsByPosition[k];
  const uint32_t* positionStart = s.positionStart[k];
  const int64_t* offsets[kBlock + 1];
  for (int r = 0; r <= kBlock; ++r) offsets[r] = s.offset[firstRow + r];
  // The taps' column offsets modulo 16 are their line positions up to the plane's own.
  const int base = PositionOf(plane);
  const bool regular = s.rowStride != 0;
  for (int32_t x = 0; x < s.count; x += kLanes * kVectors) {
    for (int position = 0; position < kPositions; ++position) {
      // Right reads of the taps one float to the left of this position, and left reads of those at it.
      const int left = (position - base + kPositions) % kPositions;
      const int right = (left + kPositions - 1) % kPositions;
      const Group groups[2] = {
          {tapsByPosition + positionStart[right], positionStart[right + 1] - positionStart[right], 1},
          {tapsByPosition + positionStart[left], positionStart[left + 1] - positionStart[left], 0}};
      if (groups[0].count + groups[1].count == 0) continue;
      Vec acc[kBlock][kVectors + 1];
      for (auto& row : acc) {
        for (Vec& v : row) v = _mm512_setzero_ps();
      }
      for (const Group& group : groups) {
        if (position == 0) {
          if (regular) {
            SumGroup<kBlock, kVectors, true>(s, plane, x, group, position, offsets, acc);
          } else {
            SumGroup<kBlock, kVectors, false>(s, plane, x, group, position, offsets, acc);
          }
        } else if (regular) {
          SumGroup<kBlock, kVectors + 1, true>(s, plane, x, group, position, offsets, acc);
        } else {
          SumGroup<kBlock, kVectors + 1, false>(s, plane, x, group, position, offsets, acc);
        }
      }
      // Shift back: pixel i's sum is lane position + i of the shifted sums.
      const __m512i lanes =
          _mm512_add_epi32(_mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0),
                           _mm512_set1_epi32(position));
      for (int r = 0; r < kBlock; ++r) {
        float* out = s.out[firstRow + r][k] + x;
        for (int v = 0; v < kVectors; ++v) {
          const Vec part = _mm512_permutex2var_ps(acc[r][v], lanes, acc[r][v + 1]);
          _mm512_store_ps(out + v * kLanes, _mm512_add_ps(_mm512_load_ps(out + v * kLanes), part));
        }
      }
    }
  }
}

// Rows [firstRow, firstRow + rows), rows at most kBlock, with a block of exactly that height.
template <int kBlock>
void SweepBlock(const ColourSweep& s, int k, int firstRow, int rows) {
  if constexpr (kBlock > 1) {
    if (rows < kBlock) {
      SweepBlock<kBlock - 1>(s, k, firstRow, rows);
      return;
    }
  }
  SweepPlane<kBlock>(s, k, firstRow);
}

}  // namespace
}  // namespace avx512

void SweepAvx512(const ColourSweep& s) {
  for (int r = 0; r < s.rows; ++r) {
    for (int k = 0; k < s.planes; ++k) {
      for (int32_t x = 0; x < kTileWidth; x += avx512::kLanes) {
        _mm512_store_ps(s.out[r][k] + x, _mm512_setzero_ps());
      }
    }
  }
  for (int k = 0; k < s.planes; ++k) {
    for (int first = 0; first < s.rows; first += avx512::kBlockRows) {
      const int rows = s.rows - first < avx512::kBlockRows ? s.rows - first : avx512::kBlockRows;
      avx512::SweepBlock<avx512::kBlockRows>(s, k, first, rows);
    }
  }
}

}  // namespace morix::simd

MORIX_END_SET
