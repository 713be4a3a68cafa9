#include "engine/fast/fast_gather.h"

#include <algorithm>

#include "engine/fast/flat_area_summary.h"
#include "engine/fast/per_set.h"
#include "engine/kernel/bokeh_formulas.h"
#include "engine/kernel/gather_finish.h"
#include "engine/runtime/parallel_rows.h"

namespace morix {
namespace {

constexpr int kColours = FastTaps::kColours;
// Rows of one tile, unless the image is so narrow that smaller tiles are needed to keep every worker busy.
constexpr int32_t kTileRows = 16;
constexpr int32_t kParallelItems = 128;  // tiles a block is cut into at least, where it is large enough

// Sums slots per colour: colour, alpha, excess weight, highlight.
constexpr int kSlots = 4;

struct TileJob {
  const FastPlanes& planes;
  const FastTaps& taps;
  bool masked;
  SweepFunction sweep;
  WorkImage& result;
  const BareCoverageOut* bare;
};

// The gather's last step for `count` pixels of a row, from their sums; the loop vectorises, with the same
// arithmetic per pixel as the scalar gather's. The weight slots hold the sums of the excess-weight planes, to
// which five times the alpha sums are added here.
// The pixels go to four local channel arrays first and are interleaved in a loop of their own, which the
// compiler turns into lane shuffles instead of four single-float stores per pixel.
template <bool kMasked>
MORIX_ALWAYS_INLINE void FinishRow(const float* const sums[kColours * kSlots], int32_t count, float total,
                                   RgbaF* out, const float* const* bare, RgbaF* coverage, RgbaF* bareOut) {
  float channel[4][simd::kTileWidth];
  for (int32_t i = 0; i < count; ++i) {
    const float kBase = formulas::kBaseBoost;
    const float cr = sums[0][i], ar = sums[1][i], wr = kBase * ar + sums[2][i], hr = sums[3][i];
    const float cg = sums[4][i], ag = sums[5][i], wg = kBase * ag + sums[6][i], hg = sums[7][i];
    const float cb = sums[8][i], ab = sums[9][i], wb = kBase * ab + sums[10][i], hb = sums[11][i];
    const GatherSums g{cr, cg, cb, wr, wg, wb, ar, ag, ab, hr, hg, hb};
    const RgbaF p = FinishGather(g, total, kMasked);
    if (coverage != nullptr) {
      coverage[i] = GatherCoverages(g, total, kMasked);
      const float br = bare[0][i] / total, bg = bare[1][i] / total, bb = bare[2][i] / total;
      if (bareOut != nullptr) bareOut[i] = {br, bg, bb, std::max(br, std::max(bg, bb))};
    }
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

// One plain function per form carries the copies, with the template inlined into each.
MORIX_VECTOR_FUNCTION(void, FinishMaskedRow,
                      (const float* const sums[kColours * kSlots], int32_t count, float total, RgbaF* out),
                      (sums, count, total, out)) {
  FinishRow<true>(sums, count, total, out, nullptr, nullptr, nullptr);
}
MORIX_VECTOR_FUNCTION(void, FinishPlainRow,
                      (const float* const sums[kColours * kSlots], int32_t count, float total, RgbaF* out),
                      (sums, count, total, out)) {
  FinishRow<false>(sums, count, total, out, nullptr, nullptr, nullptr);
}
// With depth of field: the coverages as well, from the bare share's sums.
void FinishLevelRow(const float* const sums[kColours * kSlots], int32_t count, float total, bool masked,
                    RgbaF* out, const float* const* bare, RgbaF* coverage, RgbaF* bareOut) {
  if (masked) {
    FinishRow<true>(sums, count, total, out, bare, coverage, bareOut);
  } else {
    FinishRow<false>(sums, count, total, out, bare, coverage, bareOut);
  }
}

// Where each tap reads its upper row for output row y, from the row's first pixel. Clamping the rows is what
// clamping the sample position does: past an edge both rows are the edge row, and the bilinear weights of a
// row with itself add up to the row. A loop of its own so that it vectorises: it runs for every row, colour
// and tap of a tile.
MORIX_VECTOR_FUNCTION(void, RowOffsets,
                      (const int32_t* ox, const int32_t* oy, uint32_t n, int32_t y, int32_t lastRow,
                       int64_t stride, int64_t* out),
                      (ox, oy, n, y, lastRow, stride, out)) {
  for (uint32_t t = 0; t < n; ++t) out[t] = int64_t{std::clamp(y + oy[t], 0, lastRow)} * stride + ox[t];
}

// RowOffsets of the next row where no tap's row is clamped in either: an addition instead of a clamp and a
// 64-bit multiplication, which wide vectors without 64-bit multiplies take three instructions for.
MORIX_VECTOR_FUNCTION(void, NextRowOffsets,
                      (const int64_t* previous, uint32_t n, int64_t stride, int64_t* out),
                      (previous, n, stride, out)) {
  for (uint32_t t = 0; t < n; ++t) out[t] = previous[t] + stride;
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

// Where the sums of one slot of a colour come from for a tile: a sweep over its plane, the plane's one value
// times the taps' total where every value the taps read is that value, or zero where every read is a zero.
enum class SlotSource { Swept, Flat, Zero };

// The corner of the tile that a colour's sums are made for: columns [x0, x0 + count) of rows [y, y + rows).
struct TileArea {
  int32_t x0, count, y, rows;
};

// How one colour's sums of a tile are made. `slots` is 4 with the highlight mask, 3 without (the highlight
// sums are then zeros from the tile's start). The swept planes come in slot order; their tap lists and the
// list in tap order point into the taps or into the tile's PlanLists.
struct ColourPlan {
  int slots = 0;
  SlotSource source[kSlots] = {};
  float flatValue[kSlots] = {};
  int planes = 0;
  int channel[simd::ColourSweep::kMaxPlanes] = {};
  int slotOf[simd::ColourSweep::kMaxPlanes] = {};
  const uint16_t* tapsByPosition[simd::ColourSweep::kMaxPlanes] = {};
  const uint32_t* positionStart[simd::ColourSweep::kMaxPlanes] = {};
  const uint16_t* tapsInOrder = nullptr;
  uint32_t tapsInOrderCount = 0;
};

// The tile's room for the shortened tap lists of a plan: per swept plane its taps less those that read zeros
// only, by line position; in tap order the taps that read values from any of the planes.
struct PlanLists {
  uint16_t live[simd::ColourSweep::kMaxPlanes][kMaxTaps];
  uint32_t liveStart[simd::ColourSweep::kMaxPlanes][simd::kLinePositions + 1];
  uint8_t reads[kMaxTaps];
  uint8_t readsAny[kMaxTaps];
  uint16_t anyPlane[kMaxTaps];
};

// The plan of colour c's sums over `area`, from the flat-area summary. Slots (colour, alpha, excess weight,
// highlight) read channels c, 3, 4 + c and 7 + c.
ColourPlan PlanColour(const FastPlanes& p, const FastTaps& taps, bool masked, int c, const TileArea& area,
                      PlanLists& lists) {
  const uint32_t n = taps.count;
  const int channels[kSlots] = {c, 3, 4 + c, 7 + c};
  ColourPlan plan;
  plan.slots = masked ? kSlots : kSlots - 1;
  bool everyTap = false;  // some plane's taps all read values
  bool leftOut = false;   // some plane's taps do not
  for (int slot = 0; slot < plan.slots; ++slot) {
    const int channel = channels[slot];
    if (FlatUnderTaps(p, taps, channel, c, area.x0, area.count, area.y, area.rows, plan.flatValue[slot])) {
      plan.source[slot] = SlotSource::Flat;
      continue;
    }
    const int k = plan.planes;
    const uint16_t* byPosition = taps.tapsByPosition.data() + static_cast<size_t>(c) * n;
    const uint32_t* start = taps.positionStart[c];
    if (!MarkTapsReadingValues(p, taps, channel, c, area.x0, area.count, area.y, area.rows, lists.reads)) {
      everyTap = true;
    } else {
      if (ListByPosition(taps, c, lists.reads, lists.live[k], lists.liveStart[k]) == 0) {
        plan.source[slot] = SlotSource::Zero;
        continue;
      }
      byPosition = lists.live[k];
      start = lists.liveStart[k];
      if (leftOut) {
        for (uint32_t t = 0; t < n; ++t) lists.readsAny[t] |= lists.reads[t];
      } else {
        std::copy_n(lists.reads, n, lists.readsAny);
        leftOut = true;
      }
    }
    plan.source[slot] = SlotSource::Swept;
    plan.channel[k] = channel;
    plan.slotOf[k] = slot;
    plan.tapsByPosition[k] = byPosition;
    plan.positionStart[k] = start;
    ++plan.planes;
  }
  plan.tapsInOrder = taps.inOrder.data() + static_cast<size_t>(c) * n;
  plan.tapsInOrderCount = taps.listed[c];
  if (leftOut && !everyTap) {
    uint32_t anyCount = 0;
    for (uint32_t i = 0; i < taps.listed[c]; ++i) {
      const uint16_t t = plan.tapsInOrder[i];
      lists.anyPlane[anyCount] = t;
      anyCount += lists.readsAny[t];
    }
    plan.tapsInOrder = lists.anyPlane;
    plan.tapsInOrderCount = anyCount;
  }
  return plan;
}

// The plan of the bare share's sums over `area`: one slot, channel `channel` under colour c's taps.
ColourPlan PlanBare(const FastPlanes& p, const FastTaps& taps, int channel, int c, const TileArea& area,
                    PlanLists& lists) {
  const uint32_t n = taps.count;
  ColourPlan plan;
  plan.slots = 1;
  if (FlatUnderTaps(p, taps, channel, c, area.x0, area.count, area.y, area.rows, plan.flatValue[0])) {
    plan.source[0] = SlotSource::Flat;
    return plan;
  }
  const uint16_t* byPosition = taps.tapsByPosition.data() + static_cast<size_t>(c) * n;
  const uint32_t* start = taps.positionStart[c];
  plan.tapsInOrder = taps.inOrder.data() + static_cast<size_t>(c) * n;
  plan.tapsInOrderCount = taps.listed[c];
  if (MarkTapsReadingValues(p, taps, channel, c, area.x0, area.count, area.y, area.rows, lists.reads)) {
    if (ListByPosition(taps, c, lists.reads, lists.live[0], lists.liveStart[0]) == 0) {
      plan.source[0] = SlotSource::Zero;
      return plan;
    }
    byPosition = lists.live[0];
    start = lists.liveStart[0];
    uint32_t anyCount = 0;
    for (uint32_t i = 0; i < taps.listed[c]; ++i) {
      const uint16_t t = plan.tapsInOrder[i];
      lists.anyPlane[anyCount] = t;
      anyCount += lists.reads[t];
    }
    plan.tapsInOrder = lists.anyPlane;
    plan.tapsInOrderCount = anyCount;
  }
  plan.source[0] = SlotSource::Swept;
  plan.planes = 1;
  plan.channel[0] = channel;
  plan.slotOf[0] = 0;
  plan.tapsByPosition[0] = byPosition;
  plan.positionStart[0] = start;
  return plan;
}

// Sweeps the slots of `plan` for colour c's geometry (its row offsets in `offsets`) into `out`, whose slots
// for colour c start at out[r][c * slots]; flat and zero slots are filled without a sweep.
template <int kSlotsOut>
void SweepPlan(const TileJob& job, const ColourPlan& plan, int c, int32_t x0, int32_t count, int32_t y,
               int32_t rows, const int64_t (*offsets)[kMaxTaps], float (*out)[kSlotsOut][simd::kTileWidth]) {
  const FastPlanes& p = job.planes;
  const FastTaps& taps = job.taps;
  const int32_t lastRow = p.height - 1;
  const uint32_t n = taps.count;
  const int base = kSlotsOut == kColours ? c : c * kSlots;
  simd::ColourSweep s;
  s.planes = plan.planes;
  for (int k = 0; k < plan.planes; ++k) {
    s.plane[k] = p.Channel(plan.channel[k]) + x0;
    s.tapsByPosition[k] = plan.tapsByPosition[k];
    s.positionStart[k] = plan.positionStart[k];
  }
  for (int r = 0; r <= rows; ++r) s.offset[r] = offsets[r];
  if (y + taps.minY[c] >= 0 && y + rows + taps.maxY[c] <= lastRow) s.rowStride = p.stride;
  s.bilinear = taps.bilinear.data() + size_t{4} * static_cast<size_t>(c) * n;
  s.tapsInOrder = plan.tapsInOrder;
  s.tapsInOrderCount = plan.tapsInOrderCount;
  s.count = count;
  s.rows = rows;
  for (int r = 0; r < rows; ++r) {
    for (int k = 0; k < plan.planes; ++k) s.out[r][k] = out[r][base + plan.slotOf[k]];
    for (int slot = 0; slot < plan.slots; ++slot) {
      float* slotSums = out[r][base + slot];
      // Every read of a flat channel is its value: the sum is the value times the taps' weights, which
      // add up to the total.
      if (plan.source[slot] == SlotSource::Flat)
        std::fill_n(slotSums, count, plan.flatValue[slot] * taps.total);
      if (plan.source[slot] == SlotSource::Zero) std::fill_n(slotSums, count, 0.0f);
    }
  }
  if (s.planes > 0) job.sweep(s);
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
  alignas(64) float bareSums[kRows][kColours][simd::kTileWidth];
  const float* sumRows[kRows][kColours * kSlots];
  PlanLists lists;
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
      const ColourPlan colourPlan = PlanColour(p, taps, job.masked, c, {x0, count, y, rows}, lists);
      SweepPlan(job, colourPlan, c, x0, count, y, rows, offsets, sums);
      if (job.bare != nullptr && job.bare->bare == nullptr) {
        // No bare coverage asked for: the coverages alone.
      } else if (job.bare != nullptr && job.bare->channel == 3) {
        // The shares are the alpha channel itself (sources all opaque): their sums are the alpha slot's.
        for (int r = 0; r < rows; ++r) std::copy_n(sums[r][c * kSlots + 1], count, bareSums[r][c]);
      } else if (job.bare != nullptr) {
        const ColourPlan plan = PlanBare(p, taps, job.bare->channel, c, {x0, count, y, rows}, lists);
        SweepPlan(job, plan, c, x0, count, y, rows, offsets, bareSums);
      }
    }
    for (int r = 0; r < rows; ++r) {
      RgbaF* out = job.result.Row(y + r) + x0;
      if (job.bare != nullptr) {
        const float* bare[kColours] = {bareSums[r][0], bareSums[r][1], bareSums[r][2]};
        FinishLevelRow(sumRows[r], count, taps.total, job.masked, out, bare,
                       job.bare->coverage->Row(y + r) + x0,
                       job.bare->bare != nullptr ? job.bare->bare->Row(y + r) + x0 : nullptr);
      } else if (job.masked) {
        FinishMaskedRow(sumRows[r], count, taps.total, out);
      } else {
        FinishPlainRow(sumRows[r], count, taps.total, out);
      }
    }
  }
}

}  // namespace

void FastGatherBlock(const FastPlanes& planes, const FastTaps& taps, bool masked, SweepFunction sweep,
                     WorkImage& result, int32_t firstRow, int32_t rows, const BareCoverageOut* bare) {
  if (rows <= 0 || !planes.data) return;
  const TileJob job{planes, taps, masked, sweep, result, bare};
  const int32_t width = planes.width;
  const int32_t columns = (width + simd::kTileWidth - 1) / simd::kTileWidth;
  auto tile = [&](int32_t column, int32_t y0, int32_t y1) {
    const int32_t x0 = column * simd::kTileWidth;
    GatherTile(job, x0, std::min(simd::kTileWidth, width - x0), y0, y1);
  };
  // A block too small to cut into that many tiles of a row or more stays whole columns on this thread. The
  // test is on tiles, not rows: the last, shorter block of a frame is still a frame's width of work.
  const int64_t share = int64_t{rows} * columns / kParallelItems;
  if (share == 0) {
    for (int32_t column = 0; column < columns; ++column) tile(column, firstRow, firstRow + rows);
    return;
  }
  // Tile rows are shrunk for narrow images so that there are still enough tiles to go round the workers.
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
