#include "fast/fast_gather.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "gather_finish.h"
#include "parallel_rows.h"
#include "fast/vector_clones.h"

namespace morix {
namespace {

constexpr int32_t kColours = 3;
// Room past the last pixel: the last tile of a row may read a whole tile and a vector beyond its first pixel.
constexpr int32_t kOverrun = simd::kTileReach;
// Rows of one tile, unless the image is so narrow that smaller tiles are needed to keep every worker busy.
constexpr int32_t kTileRows = 16;
constexpr int32_t kParallelItems = 128;  // below this the row runner stays on the calling thread

// Sums slots per colour: colour, alpha, excess weight, highlight.
constexpr int kSlots = 4;

struct TileJob {
  const FastPlanes& planes;
  const FastTaps& taps;
  bool masked;
  SweepFunction sweep;
  WorkImage& result;
};

// The gather's last step for `count` pixels of a row, from their sums; the loop vectorises, with the same
// arithmetic per pixel as the scalar gather's. The weight slots hold the sums of the excess-weight planes, to
// which five times the alpha sums are added here.
// The pixels go to four local channel arrays first and are interleaved in a loop of their own, which the
// compiler turns into lane shuffles instead of four single-float stores per pixel.
template <bool kMasked>
MORIX_ALWAYS_INLINE void FinishRow(const float* const sums[kColours * kSlots], int32_t count, float total,
                                   RgbaF* out) {
  float channel[4][simd::kTileWidth];
  for (int32_t i = 0; i < count; ++i) {
    const float cr = sums[0][i], ar = sums[1][i], wr = 5.0f * ar + sums[2][i], hr = sums[3][i];
    const float cg = sums[4][i], ag = sums[5][i], wg = 5.0f * ag + sums[6][i], hg = sums[7][i];
    const float cb = sums[8][i], ab = sums[9][i], wb = 5.0f * ab + sums[10][i], hb = sums[11][i];
    const RgbaF p = FinishGather({cr, cg, cb, wr, wg, wb, ar, ag, ab, hr, hg, hb}, total, kMasked);
    channel[0][i] = p.r;
    channel[1][i] = p.g;
    channel[2][i] = p.b;
    channel[3][i] = p.a;
  }
  float* floats = &out->r;
  for (int32_t i = 0; i < count; ++i) {
    floats[4 * i + 0] = channel[0][i];
    floats[4 * i + 1] = channel[1][i];
    floats[4 * i + 2] = channel[2][i];
    floats[4 * i + 3] = channel[3][i];
  }
}

// Compilers clone plain functions only, not templates: one plain function per form carries the copies, with
// the template inlined into each.
MORIX_VECTOR_CLONES void FinishMaskedRow(const float* const sums[kColours * kSlots], int32_t count, float total,
                                         RgbaF* out) {
  FinishRow<true>(sums, count, total, out);
}
MORIX_VECTOR_CLONES void FinishPlainRow(const float* const sums[kColours * kSlots], int32_t count, float total,
                                        RgbaF* out) {
  FinishRow<false>(sums, count, total, out);
}

// Where each tap reads its upper row for output row y, from the row's first pixel. Clamping the rows is what
// clamping the sample position does: past an edge both rows are the edge row, and the bilinear weights of a
// row with itself add up to the row. A loop of its own so that it vectorises: it runs for every row, colour
// and tap of a tile.
MORIX_VECTOR_CLONES void RowOffsets(const int32_t* ox, const int32_t* oy, uint32_t n, int32_t y,
                                    int32_t lastRow, int64_t stride, int64_t* out) {
  for (uint32_t t = 0; t < n; ++t) out[t] = int64_t{std::clamp(y + oy[t], 0, lastRow)} * stride + ox[t];
}

// RowOffsets of the next row where no tap's row is clamped in either: an addition instead of a clamp and a
// 64-bit multiplication, which wide vectors without 64-bit multiplies take three instructions for.
MORIX_VECTOR_CLONES void NextRowOffsets(const int64_t* previous, uint32_t n, int64_t stride, int64_t* out) {
  for (uint32_t t = 0; t < n; ++t) out[t] = previous[t] + stride;
}

// True when every value of channel `channel` (alpha or a weight) that colour `c`'s taps read for columns
// [x0, x0 + count) of rows [y, y + rows) is one value, stored in `value`. Reads past an edge read the edge,
// so the rectangle is clamped to the image; it is widened to whole blocks of the summary, which can only say
// "not flat" more often.
bool FlatUnderTaps(const FastPlanes& p, const FastTaps& taps, int channel, int c, int32_t x0, int32_t count,
                   int32_t y, int32_t rows, float& value) {
  const std::vector<float>& lows = p.blockMin[channel - FastPlanes::kFirstSummarised];
  const std::vector<float>& highs = p.blockMax[channel - FastPlanes::kFirstSummarised];
  if (lows.empty()) return false;
  constexpr int32_t kBlock = FastPlanes::kBlock;
  const int32_t left = std::clamp(x0 + taps.minX[c], 0, p.width - 1) / kBlock;
  const int32_t right = std::clamp(x0 + count + taps.maxX[c], 0, p.width - 1) / kBlock;
  const int32_t top = std::clamp(y + taps.minY[c], 0, p.height - 1) / kBlock;
  const int32_t bottom = std::clamp(y + rows + taps.maxY[c], 0, p.height - 1) / kBlock;
  const float first = lows[static_cast<size_t>(int64_t{top} * p.blocksX + left)];
  for (int32_t by = top; by <= bottom; ++by) {
    for (int32_t bx = left; bx <= right; ++bx) {
      const auto i = static_cast<size_t>(int64_t{by} * p.blocksX + bx);
      if (lows[i] != first || highs[i] != first) return false;
    }
  }
  value = first;
  return true;
}

// Marks which of colour c's taps read anything but zeros of `channel` for columns [x0, x0 + count) of rows
// [y, y + rows) (reads past an edge read the edge): reads[t] is 1 for those, 0 for the taps whose reads all
// fall in blocks of zeros, which add exactly nothing. Returns false, marking nothing, when no block of zeros
// lies within the taps' reach (every tap reads values) or the channel has no summary.
bool MarkTapsReadingValues(const FastPlanes& p, const FastTaps& taps, int channel, int c, int32_t x0,
                           int32_t count, int32_t y, int32_t rows, uint8_t* reads) {
  const std::vector<int32_t>& table = p.nonZeroBlocks[channel - FastPlanes::kFirstSummarised];
  if (table.empty()) return false;
  constexpr int32_t kBlock = FastPlanes::kBlock;
  const int64_t stride = int64_t{p.blocksX} + 1;
  const auto blockX = [&](int32_t column) { return std::clamp(column, 0, p.width - 1) / kBlock; };
  const auto blockY = [&](int32_t row) { return std::clamp(row, 0, p.height - 1) / kBlock; };
  // Blocks holding values among those from (left, top) to (right, bottom), inclusive.
  const auto valuesIn = [&](int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const auto at = [&](int32_t bx, int32_t by) { return table[static_cast<size_t>(by * stride + bx)]; };
    return at(right + 1, bottom + 1) - at(left, bottom + 1) - at(right + 1, top) + at(left, top);
  };
  {
    const int32_t left = blockX(x0 + taps.minX[c]);
    const int32_t right = blockX(x0 + count + taps.maxX[c]);
    const int32_t top = blockY(y + taps.minY[c]);
    const int32_t bottom = blockY(y + rows + taps.maxY[c]);
    if (valuesIn(left, top, right, bottom) == (right - left + 1) * (bottom - top + 1)) return false;
  }
  const uint32_t n = taps.count;
  const int32_t* ox = taps.offsetX.data() + c * n;
  const int32_t* oy = taps.offsetY.data() + c * n;
  for (uint32_t t = 0; t < n; ++t) {
    // Pixel i of the tile reads columns x0 + i + ox and one to the right, and output row y + r reads rows
    // y + r + oy and one below.
    reads[t] = valuesIn(blockX(x0 + ox[t]), blockY(y + oy[t]), blockX(x0 + ox[t] + count),
                        blockY(y + oy[t] + rows)) > 0
                   ? 1
                   : 0;
  }
  return true;
}

// Colour c's taps marked in `reads`, grouped by line position as in FastTaps: the list in `list`, the groups'
// starts in `start`. Returns how many.
uint32_t ListByPosition(const FastTaps& taps, int c, const uint8_t* reads, uint16_t* list, uint32_t* start) {
  const uint32_t n = taps.count;
  const uint16_t* byPosition = taps.tapsByPosition.data() + static_cast<size_t>(c) * n;
  const uint32_t* groupStart = taps.positionStart[c];
  uint32_t kept = 0;
  for (int g = 0; g < simd::kLinePositions; ++g) {
    start[g] = kept;
    for (uint32_t i = groupStart[g]; i < groupStart[g + 1]; ++i) {
      list[kept] = byPosition[i];
      kept += reads[byPosition[i]];
    }
  }
  start[simd::kLinePositions] = kept;
  return kept;
}

// Columns [x0, x0 + count) of rows [y0, y1), in sweeps of up to kMaxSweepRows rows.
void GatherTile(const TileJob& job, int32_t x0, int32_t count, int32_t y0, int32_t y1) {
  constexpr int kRows = simd::kMaxSweepRows;
  const FastPlanes& p = job.planes;
  const FastTaps& taps = job.taps;
  const int32_t lastRow = p.height - 1;
  const uint32_t n = taps.count;
  // Per-tile buffers on the stack: the gather allocates nothing per row or tap.
  int64_t offsets[kRows + 1][kMaxTaps];
  alignas(64) float sums[kRows][kColours * kSlots][simd::kTileWidth];
  const float* sumRows[kRows][kColours * kSlots];
  // Per plane of a sweep, its taps less those that read zeros only, by line position; and in tap order the
  // taps that read values from any of the planes.
  uint16_t live[simd::ColourSweep::kMaxPlanes][kMaxTaps];
  uint32_t liveStart[simd::ColourSweep::kMaxPlanes][simd::kLinePositions + 1];
  uint8_t reads[kMaxTaps];
  uint8_t readsAny[kMaxTaps];
  uint16_t anyPlane[kMaxTaps];
  for (int r = 0; r < kRows; ++r) {
    for (int i = 0; i < kColours * kSlots; ++i) sumRows[r][i] = sums[r][i];
    if (!job.masked) {
      for (int c = 0; c < kColours; ++c) std::fill_n(sums[r][c * kSlots + 3], count, 0.0f);
    }
  }

  for (int32_t y = y0; y < y1; y += kRows) {
    const int32_t rows = std::min(kRows, y1 - y);
    for (int c = 0; c < kColours; ++c) {
      const int32_t* ox = taps.offsetX.data() + c * n;
      const int32_t* oy = taps.offsetY.data() + c * n;
      for (int r = 0; r <= rows; ++r) {
        // Where neither this row's reads nor the row above's are clamped, this row is the one above moved
        // down by one row.
        const bool inside = r > 0 && y + r - 1 + taps.minY[c] >= 0 && y + r + taps.maxY[c] <= lastRow;
        if (inside) {
          NextRowOffsets(offsets[r - 1], n, p.stride, offsets[r]);
        } else {
          RowOffsets(ox, oy, n, y + r, lastRow, p.stride, offsets[r]);
        }
      }
      // Slots: colour, alpha, excess weight, highlight; the planes in that order, less the flat ones.
      float flat[kSlots] = {};
      const bool flatColour = FlatUnderTaps(p, taps, c, c, x0, count, y, rows, flat[0]);
      const bool flatAlpha = FlatUnderTaps(p, taps, 3, c, x0, count, y, rows, flat[1]);
      const bool flatWeight = FlatUnderTaps(p, taps, 4 + c, c, x0, count, y, rows, flat[2]);
      const bool flatHighlight = job.masked && FlatUnderTaps(p, taps, 7 + c, c, x0, count, y, rows, flat[3]);
      simd::ColourSweep s;
      int slots[simd::ColourSweep::kMaxPlanes];
      bool none[kSlots] = {};  // every tap of the slot's plane reads zeros only
      bool everyTap = false;   // some plane's taps all read values
      bool leftOut = false;    // some plane's taps do not
      const auto add = [&](int channel, int slot) {
        const int k = s.planes;
        s.tapsByPosition[k] = taps.tapsByPosition.data() + static_cast<size_t>(c) * n;
        s.positionStart[k] = taps.positionStart[c];
        if (!MarkTapsReadingValues(p, taps, channel, c, x0, count, y, rows, reads)) {
          everyTap = true;
        } else {
          if (ListByPosition(taps, c, reads, live[k], liveStart[k]) == 0) {
            none[slot] = true;
            return;
          }
          s.tapsByPosition[k] = live[k];
          s.positionStart[k] = liveStart[k];
          if (leftOut) {
            for (uint32_t t = 0; t < n; ++t) readsAny[t] |= reads[t];
          } else {
            std::copy_n(reads, n, readsAny);
            leftOut = true;
          }
        }
        slots[k] = slot;
        s.plane[s.planes++] = p.Channel(channel) + x0;
      };
      if (!flatColour) add(c, 0);
      if (!flatAlpha) add(3, 1);
      if (!flatWeight) add(4 + c, 2);
      if (job.masked && !flatHighlight) add(7 + c, 3);
      for (int r = 0; r <= rows; ++r) s.offset[r] = offsets[r];
      s.bilinear = taps.bilinear.data() + size_t{4} * static_cast<size_t>(c) * n;
      s.tapsInOrder = taps.inOrder.data() + static_cast<size_t>(c) * n;
      s.tapsInOrderCount = taps.listed[c];
      if (leftOut && !everyTap) {
        uint32_t anyCount = 0;
        for (uint32_t i = 0; i < taps.listed[c]; ++i) {
          const uint16_t t = s.tapsInOrder[i];
          anyPlane[anyCount] = t;
          anyCount += readsAny[t];
        }
        s.tapsInOrder = anyPlane;
        s.tapsInOrderCount = anyCount;
      }
      s.count = count;
      s.rows = rows;
      for (int r = 0; r < rows; ++r) {
        for (int k = 0; k < s.planes; ++k) s.out[r][k] = sums[r][c * kSlots + slots[k]];
        // Every read of a flat channel is its value: the sum is the value times the taps' weights, which add
        // up to the total.
        if (flatColour) std::fill_n(sums[r][c * kSlots + 0], count, flat[0] * taps.total);
        if (flatAlpha) std::fill_n(sums[r][c * kSlots + 1], count, flat[1] * taps.total);
        if (flatWeight) std::fill_n(sums[r][c * kSlots + 2], count, flat[2] * taps.total);
        if (flatHighlight) std::fill_n(sums[r][c * kSlots + 3], count, flat[3] * taps.total);
        for (int slot = 0; slot < kSlots; ++slot) {
          if (none[slot]) std::fill_n(sums[r][c * kSlots + slot], count, 0.0f);
        }
      }
      if (s.planes > 0) job.sweep(s);
    }
    for (int r = 0; r < rows; ++r) {
      RgbaF* out = job.result.Row(y + r) + x0;
      if (job.masked) {
        FinishMaskedRow(sumRows[r], count, taps.total, out);
      } else {
        FinishPlainRow(sumRows[r], count, taps.total, out);
      }
    }
  }
}

// The range of one channel per block of rows [y0, y1): first per column down the rows, in loops along the
// row that vectorise, then per block across its columns.
MORIX_VECTOR_CLONES void SummariseBlockRow(const float* channel, int64_t stride, int32_t width, int32_t y0,
                                           int32_t y1, float* blockMin, float* blockMax) {
  constexpr int32_t kBlock = FastPlanes::kBlock;
  constexpr int32_t kStretch = 256;  // whole blocks
  static_assert(kStretch % kBlock == 0);
  float lo[kStretch];
  float hi[kStretch];
  for (int32_t x0 = 0; x0 < width; x0 += kStretch) {
    const int32_t count = std::min(kStretch, width - x0);
    const float* first = channel + y0 * stride + x0;
    for (int32_t x = 0; x < count; ++x) lo[x] = hi[x] = first[x];
    for (int32_t y = y0 + 1; y < y1; ++y) {
      const float* row = channel + y * stride + x0;
      for (int32_t x = 0; x < count; ++x) {
        lo[x] = row[x] < lo[x] ? row[x] : lo[x];
        hi[x] = row[x] > hi[x] ? row[x] : hi[x];
      }
    }
    for (int32_t b = 0; b < count; b += kBlock) {
      float l = lo[b];
      float h = hi[b];
      for (int32_t x = b + 1; x < std::min(b + kBlock, count); ++x) {
        l = std::min(l, lo[x]);
        h = std::max(h, hi[x]);
      }
      blockMin[(x0 + b) / kBlock] = l;
      blockMax[(x0 + b) / kBlock] = h;
    }
  }
}

}  // namespace

FastTaps PrepareFastTaps(const MorixConstants& k, int32_t width, int32_t height) {
  FastTaps taps;
  taps.count = std::min<uint32_t>(k.count, kMaxTaps);
  const uint32_t n = taps.count;
  taps.offsetX.resize(size_t{kColours} * n);
  taps.offsetY.resize(size_t{kColours} * n);
  taps.bilinear.resize(size_t{4} * kColours * n);
  const float scales[kColours] = {1.0f + k.spread, 1.0f, 1.0f - k.spread};
  // An offset of a whole image or more puts every read of the tap on the edge pixel (or past it, where the
  // padding repeats it), so larger offsets change nothing and are clamped to keep the padding small.
  const float limitX = static_cast<float>(width);
  const float limitY = static_cast<float>(height);
  int32_t reach = 0;
  for (uint32_t t = 0; t < n; ++t) {
    const Tap& tap = k.taps[t];
    taps.total = taps.total + tap.weight;
    const float dx = k.radiusX * tap.x;
    const float dy = k.radiusY * tap.y;
    for (int c = 0; c < kColours; ++c) {
      const float ox = std::clamp(c == 1 ? dx : dx * scales[c], -limitX, limitX);
      const float oy = std::clamp(c == 1 ? dy : dy * scales[c], -limitY, limitY);
      const float fx = std::floor(ox);
      const float fy = std::floor(oy);
      const float tx = ox - fx;
      const float ty = oy - fy;
      const size_t i = static_cast<size_t>(c) * n + t;
      taps.offsetX[i] = static_cast<int32_t>(fx);
      taps.offsetY[i] = static_cast<int32_t>(fy);
      const float w = tap.weight;
      taps.bilinear[4 * i + 0] = w * ((1.0f - tx) * (1.0f - ty));
      taps.bilinear[4 * i + 1] = w * (tx * (1.0f - ty));
      taps.bilinear[4 * i + 2] = w * ((1.0f - tx) * ty);
      taps.bilinear[4 * i + 3] = w * (tx * ty);
      reach = std::max({reach, std::abs(taps.offsetX[i]), std::abs(taps.offsetX[i] + 1)});
    }
  }
  taps.reachX = reach;
  taps.tapsByPosition.resize(size_t{kColours} * n);
  taps.inOrder.resize(size_t{kColours} * n);
  std::vector<uint8_t> folded(n);
  std::vector<std::pair<uint64_t, uint32_t>> origins(n);  // (upper-left read, tap), sorted to find repeats
  for (int c = 0; c < kColours; ++c) {
    const int32_t* ox = taps.offsetX.data() + c * n;
    const int32_t* oy = taps.offsetY.data() + c * n;
    float* bilinear = taps.bilinear.data() + size_t{4} * static_cast<size_t>(c) * n;
    for (uint32_t t = 0; t < n; ++t) {
      origins[t] = {uint64_t{static_cast<uint32_t>(ox[t])} << 32 | static_cast<uint32_t>(oy[t]), t};
    }
    std::sort(origins.begin(), origins.end());
    std::fill(folded.begin(), folded.end(), uint8_t{0});
    // Equal origins sort by tap: the first of a run is its earliest tap, and the others add in tap order.
    uint32_t into = 0;
    for (uint32_t i = 0; i < n; ++i) {
      if (i == 0 || origins[i].first != origins[i - 1].first) {
        into = origins[i].second;
        continue;
      }
      const uint32_t t = origins[i].second;
      for (int corner = 0; corner < 4; ++corner) {
        bilinear[4 * into + corner] = bilinear[4 * into + corner] + bilinear[4 * t + corner];
        bilinear[4 * t + corner] = 0.0f;
      }
      folded[t] = 1;
    }
    uint32_t listed = 0;
    for (uint32_t t = 0; t < n; ++t) {
      if (!folded[t]) taps.inOrder[c * n + listed++] = static_cast<uint16_t>(t);
    }
    taps.listed[c] = listed;
    uint32_t* start = taps.positionStart[c];
    const auto positionOf = [&](uint32_t t) {
      return static_cast<uint32_t>(((ox[t] % simd::kLinePositions) + simd::kLinePositions) %
                                   simd::kLinePositions);
    };
    const uint16_t* inOrder = taps.inOrder.data() + c * n;
    for (uint32_t i = 0; i < listed; ++i) ++start[positionOf(inOrder[i]) + 1];
    for (int g = 0; g < simd::kLinePositions; ++g) start[g + 1] += start[g];
    uint32_t next[simd::kLinePositions];
    std::copy_n(start, simd::kLinePositions, next);
    for (uint32_t i = 0; i < listed; ++i)
      taps.tapsByPosition[c * n + next[positionOf(inOrder[i])]++] = inOrder[i];
  }
  for (int c = 0; c < kColours; ++c) {
    if (n == 0) break;
    const auto xs = std::minmax_element(taps.offsetX.begin() + c * n, taps.offsetX.begin() + (c + 1) * n);
    const auto ys = std::minmax_element(taps.offsetY.begin() + c * n, taps.offsetY.begin() + (c + 1) * n);
    taps.minX[c] = *xs.first;
    taps.maxX[c] = *xs.second;
    taps.minY[c] = *ys.first;
    taps.maxY[c] = *ys.second;
  }
  return taps;
}

FastPlanes AllocateFastPlanes(int32_t width, int32_t height, const FastTaps& taps, bool masked) {
  FastPlanes fast;
  fast.width = width;
  fast.height = height;
  fast.channels = masked ? FastPlanes::kMaskedChannels : FastPlanes::kPlainChannels;
  if (width <= 0 || height <= 0) return fast;
  fast.pad = taps.reachX + 1;
  // Rows a whole number of 64-byte lines long, so every row and channel starts at the same place within a
  // line and the AVX-512 kernel's line-aligned loads find each tap's floats at one lane position.
  fast.stride = (int64_t{fast.pad} + width + fast.pad + kOverrun + 15) / 16 * 16;
  // Not zeroed: the prefilter's rows touch the pages first, on every worker at once.
  fast.data = AllocateLargeFloats(static_cast<size_t>(int64_t{fast.channels} * height * fast.stride));
  return fast;
}

void FillPadding(FastPlanes& planes, int ch, int32_t y) {
  float* row = planes.Channel(ch) + y * planes.stride;
  std::fill(row - planes.pad, row, row[0]);
  std::fill(row + planes.width, row + (planes.stride - planes.pad), row[planes.width - 1]);
}

void PrepareFlatAreaSummary(FastPlanes& planes) {
  constexpr int32_t kBlock = FastPlanes::kBlock;
  if (!planes.data) return;
  const int32_t blocksX = (planes.width + kBlock - 1) / kBlock;
  const int32_t blocksY = (planes.height + kBlock - 1) / kBlock;
  planes.blocksX = blocksX;
  // The highlight channels only where the planes have them.
  const int summarised = std::min(FastPlanes::kSummarised, planes.channels - FastPlanes::kFirstSummarised);
  for (int k = 0; k < summarised; ++k) {
    planes.blockMin[k].assign(static_cast<size_t>(int64_t{blocksX} * blocksY), 0.0f);
    planes.blockMax[k].assign(planes.blockMin[k].size(), 0.0f);
  }
}

void SummariseBlocks(FastPlanes& planes, int ch, int32_t y0, int32_t y1, int32_t x0, int32_t columns) {
  const int k = ch - FastPlanes::kFirstSummarised;
  const int64_t first = int64_t{y0 / FastPlanes::kBlock} * planes.blocksX + x0 / FastPlanes::kBlock;
  SummariseBlockRow(planes.Channel(ch) + x0, planes.stride, columns, y0, y1,
                    planes.blockMin[k].data() + first, planes.blockMax[k].data() + first);
}

void FinishFlatAreaSummary(FastPlanes& planes) {
  if (!planes.data) return;
  const int32_t blocksX = planes.blocksX;
  const int32_t blocksY = (planes.height + FastPlanes::kBlock - 1) / FastPlanes::kBlock;
  const int summarised = std::min(FastPlanes::kSummarised, planes.channels - FastPlanes::kFirstSummarised);
  // Counts of blocks holding values, summed over the rectangle from the first block.
  const int64_t stride = int64_t{blocksX} + 1;
  for (int k = 0; k < summarised; ++k) {
    std::vector<int32_t>& table = planes.nonZeroBlocks[k];
    table.assign(static_cast<size_t>(stride * (blocksY + 1)), 0);
    for (int32_t by = 0; by < blocksY; ++by) {
      int32_t row = 0;
      for (int32_t bx = 0; bx < blocksX; ++bx) {
        const auto i = static_cast<size_t>(int64_t{by} * blocksX + bx);
        row += planes.blockMin[k][i] == 0.0f && planes.blockMax[k][i] == 0.0f ? 0 : 1;
        table[static_cast<size_t>((by + 1) * stride + bx + 1)] =
            table[static_cast<size_t>(by * stride + bx + 1)] + row;
      }
    }
  }
}

void SummariseFlatAreas(FastPlanes& planes) {
  if (!planes.data) return;
  PrepareFlatAreaSummary(planes);
  const int32_t blocksY = (planes.height + FastPlanes::kBlock - 1) / FastPlanes::kBlock;
  const int summarised = std::min(FastPlanes::kSummarised, planes.channels - FastPlanes::kFirstSummarised);
  // One item per channel and row of blocks, a channel's rows in a row: a frame's rows of blocks alone are
  // too few for the row runner to share them out.
  ParallelRows(blocksY * summarised, [&](int32_t item) {
    const int32_t y0 = item % blocksY * FastPlanes::kBlock;
    SummariseBlocks(planes, FastPlanes::kFirstSummarised + item / blocksY, y0,
                    std::min(y0 + FastPlanes::kBlock, planes.height), 0, planes.width);
  });
  FinishFlatAreaSummary(planes);
}

void FastGatherBlock(const FastPlanes& planes, const FastTaps& taps, bool masked, SweepFunction sweep,
                     WorkImage& result, int32_t firstRow, int32_t rows) {
  if (rows <= 0 || !planes.data) return;
  const TileJob job{planes, taps, masked, sweep, result};
  const int32_t width = planes.width;
  const int32_t columns = (width + simd::kTileWidth - 1) / simd::kTileWidth;
  auto tile = [&](int32_t column, int32_t y0, int32_t y1) {
    const int32_t x0 = column * simd::kTileWidth;
    GatherTile(job, x0, std::min(simd::kTileWidth, width - x0), y0, y1);
  };
  if (rows < kParallelItems) {
    for (int32_t column = 0; column < columns; ++column) tile(column, firstRow, firstRow + rows);
    return;
  }
  // Tile rows are shrunk for narrow images so that there are still enough tiles to go round the workers.
  const int64_t share = int64_t{rows} * columns / kParallelItems;
  const auto tileRows = static_cast<int32_t>(std::clamp<int64_t>(share, 1, kTileRows));
  const int32_t tilesDown = (rows + tileRows - 1) / tileRows;
  // Items go down a column first, so the eight consecutive items a worker claims are one column's tiles.
  ParallelRows(columns * tilesDown, [&](int32_t item) {
    const int32_t column = item / tilesDown;
    const int32_t y0 = firstRow + (item % tilesDown) * tileRows;
    tile(column, y0, std::min(y0 + tileRows, firstRow + rows));
  });
}

}  // namespace morix
