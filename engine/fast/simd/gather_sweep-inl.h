// The gather kernel, written once and compiled once per instruction set. Include it inside a per-set
// namespace, within the set's target stretch (per_set.h) where the set is a wide one, after defining there:
//   Vec                      a vector of kLanes floats
//   kLanes                   lanes per vector
//   kVectors                 vectors per step (kLanes * kVectors pixels)
//   kRows                    output rows per block for up to three planes: kVectors * kRows * 3 sums,
//                            the four weights and the loads must fit in the registers
//   kHighlightRows           the same with four planes
//   Vec Load(const float*)   unaligned load
//   Vec Broadcast(float)
//   Vec MulAdd(Vec a, Vec b, Vec c)   a * b + c (fused where the target has it)
//   void KeepInRegister(Vec&)         keeps a loaded row out of memory operands (may do nothing)
// and including <cstdint>, <cstring> and gather_sweep.h before the stretch begins, so that only the
// kernel's own functions take the set's target.

namespace {

static_assert(morix::simd::kTileWidth % (kLanes * kVectors) == 0);

// A step of pixels keeps its sums in registers through all taps; each tap's rows are read as stretches of
// neighbouring floats. Neighbouring output rows share the row between them, so kRows rows need kRows + 1 rows
// of loads instead of 2 * kRows.
// With kRegular (ColourSweep::rowStride set), each tap's rows are its first row's plus whole strides: one
// offset from the table per tap instead of one per row.
template <int kSums, int kBlock, bool kRegular>
void SweepTaps(const morix::simd::ColourSweep& s, int firstRow) {
  constexpr int32_t kStep = kLanes * kVectors;
  const float* const* planes = s.plane;
  const int64_t* offsets[kBlock + 1];
  for (int r = 0; r <= kBlock; ++r) offsets[r] = s.offset[firstRow + r];
  for (int32_t x = 0; x < s.count; x += kStep) {
    Vec acc[kBlock][kSums][kVectors];
    for (int r = 0; r < kBlock; ++r) {
      for (int k = 0; k < kSums; ++k) {
        for (int v = 0; v < kVectors; ++v) acc[r][k][v] = Broadcast(0.0f);
      }
    }
    for (uint32_t i = 0; i < s.tapsInOrderCount; ++i) {
      const uint32_t t = s.tapsInOrder[i];
      const Vec w00 = Broadcast(s.bilinear[4 * t + 0]);
      const Vec w10 = Broadcast(s.bilinear[4 * t + 1]);
      const Vec w01 = Broadcast(s.bilinear[4 * t + 2]);
      const Vec w11 = Broadcast(s.bilinear[4 * t + 3]);
      int64_t o[kBlock + 1];
      for (int r = 0; r <= kBlock; ++r)
        o[r] = kRegular ? offsets[0][t] + x + r * s.rowStride : offsets[r][t] + x;
      for (int k = 0; k < kSums; ++k) {
        for (int v = 0; v < kVectors; ++v) {
          const float* p = planes[k] + v * kLanes;
          // Each output row adds its upper row's pair, then its lower row's, as a single row would.
          Vec left = Load(p + o[0]);
          Vec right = Load(p + o[0] + 1);
          for (int r = 0; r < kBlock; ++r) {
            acc[r][k][v] = MulAdd(w00, left, acc[r][k][v]);
            acc[r][k][v] = MulAdd(w10, right, acc[r][k][v]);
            left = Load(p + o[r + 1]);
            right = Load(p + o[r + 1] + 1);
            KeepInRegister(left);
            KeepInRegister(right);
            acc[r][k][v] = MulAdd(w01, left, acc[r][k][v]);
            acc[r][k][v] = MulAdd(w11, right, acc[r][k][v]);
          }
        }
      }
    }
    for (int r = 0; r < kBlock; ++r) {
      for (int k = 0; k < kSums; ++k) {
        for (int v = 0; v < kVectors; ++v) {
          std::memcpy(s.out[firstRow + r][k] + x + v * kLanes, &acc[r][k][v], sizeof(Vec));
        }
      }
    }
  }
}

// Rows [firstRow, firstRow + rows), rows at most kBlock, with a block of exactly that height.
template <int kSums, int kBlock>
void SweepBlock(const morix::simd::ColourSweep& s, int firstRow, int rows) {
  if constexpr (kBlock > 1) {
    if (rows < kBlock) {
      SweepBlock<kSums, kBlock - 1>(s, firstRow, rows);
      return;
    }
  }
  if (s.rowStride != 0) {
    SweepTaps<kSums, kBlock, true>(s, firstRow);
  } else {
    SweepTaps<kSums, kBlock, false>(s, firstRow);
  }
}

template <int kSums>
void SweepRows(const morix::simd::ColourSweep& s) {
  constexpr int kHeight = kSums > 3 ? kHighlightRows : kRows;
  static_assert(kHeight >= 1 && kHeight <= morix::simd::kMaxSweepRows);
  for (int first = 0; first < s.rows; first += kHeight) {
    SweepBlock<kSums, kHeight>(s, first, s.rows - first < kHeight ? s.rows - first : kHeight);
  }
}

void Sweep(const morix::simd::ColourSweep& s) {
  switch (s.planes) {
    case 1:
      SweepRows<1>(s);
      break;
    case 2:
      SweepRows<2>(s);
      break;
    case 3:
      SweepRows<3>(s);
      break;
    default:
      SweepRows<4>(s);
      break;
  }
}

}  // namespace
