#include "engine/fast/flat_area_summary.h"

#include <algorithm>
#include <vector>

#include "engine/fast/per_set.h"
#include "engine/runtime/parallel_rows.h"

namespace morix {
namespace {

// The range of one channel per block of rows [y0, y1): first per column down the rows, in loops along the
// row that vectorise, then per block across its columns.
MORIX_VECTOR_FUNCTION(void, SummariseBlockRow,
                      (const float* channel, int64_t stride, int32_t width, int32_t y0, int32_t y1,
                       float* blockMin, float* blockMax),
                      (channel, stride, width, y0, y1, blockMin, blockMax)) {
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

// Where the taps of a tile read, for MarkTapsOverBlocks: columns x0 .. x0 + count and rows y .. y + rows from
// each tap's offset, clamped to the last column and row.
struct TapReach {
  int32_t x0, count, y, rows, lastColumn, lastRow;
};

// reads[t] = whether tap t's rectangle of blocks holds a block of values, from the counts summed over the
// rectangle from the first block (`table`, rows `stride` apart). A loop of its own so that it vectorises:
// it runs for every tile, colour and plane that reads zeros somewhere.
MORIX_VECTOR_FUNCTION(void, MarkTapsOverBlocks,
                      (const int32_t* __restrict table, int32_t stride, const int32_t* ox, const int32_t* oy,
                       uint32_t n, TapReach at, uint8_t* __restrict reads),
                      (table, stride, ox, oy, n, at, reads)) {
  constexpr int32_t kBlock = FastPlanes::kBlock;
  for (uint32_t t = 0; t < n; ++t) {
    // Pixel i of the tile reads columns x0 + i + ox and one to the right, and output row y + r reads rows
    // y + r + oy and one below.
    const int32_t left = std::clamp(at.x0 + ox[t], 0, at.lastColumn) / kBlock;
    const int32_t right = std::clamp(at.x0 + ox[t] + at.count, 0, at.lastColumn) / kBlock + 1;
    const int32_t top = std::clamp(at.y + oy[t], 0, at.lastRow) / kBlock;
    const int32_t bottom = std::clamp(at.y + oy[t] + at.rows, 0, at.lastRow) / kBlock + 1;
    // 32-bit indices, which the vector loop gathers with: the table has a few entries per 256 pixels.
    const int32_t upper = top * stride;
    const int32_t lower = bottom * stride;
    const int32_t values =
        table[lower + right] - table[lower + left] - table[upper + right] + table[upper + left];
    reads[t] = values > 0 ? 1 : 0;
  }
}

}  // namespace

bool FlatUnderTaps(const FastPlanes& p, const FastTaps& taps, int channel, int c, int32_t x0, int32_t count,
                   int32_t y, int32_t rows, float& value) {
  const std::vector<float>& lows = p.blockMin[channel];
  const std::vector<float>& highs = p.blockMax[channel];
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

bool MarkTapsReadingValues(const FastPlanes& p, const FastTaps& taps, int channel, int c, int32_t x0,
                           int32_t count, int32_t y, int32_t rows, uint8_t* reads) {
  const std::vector<int32_t>& table = p.nonZeroBlocks[channel];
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
  MarkTapsOverBlocks(table.data(), static_cast<int32_t>(stride), taps.offsetX.data() + c * n,
                     taps.offsetY.data() + c * n, n, {x0, count, y, rows, p.width - 1, p.height - 1}, reads);
  return true;
}

void PrepareFlatAreaSummary(FastPlanes& planes) {
  constexpr int32_t kBlock = FastPlanes::kBlock;
  if (!planes.data) return;
  const int32_t blocksX = (planes.width + kBlock - 1) / kBlock;
  const int32_t blocksY = (planes.height + kBlock - 1) / kBlock;
  planes.blocksX = blocksX;
  // The highlight channels only where the planes have them.
  const int summarised = planes.channels;
  for (int k = 0; k < summarised; ++k) {
    planes.blockMin[k].assign(static_cast<size_t>(int64_t{blocksX} * blocksY), 0.0f);
    planes.blockMax[k].assign(planes.blockMin[k].size(), 0.0f);
  }
}

void SummariseBlocks(FastPlanes& planes, int ch, int32_t y0, int32_t y1, int32_t x0, int32_t columns) {
  const int k = ch;
  const int64_t first = int64_t{y0 / FastPlanes::kBlock} * planes.blocksX + x0 / FastPlanes::kBlock;
  SummariseBlockRow(planes.Channel(ch) + x0, planes.stride, columns, y0, y1,
                    planes.blockMin[k].data() + first, planes.blockMax[k].data() + first);
}

void FinishFlatAreaSummary(FastPlanes& planes) {
  if (!planes.data) return;
  const int32_t blocksX = planes.blocksX;
  const int32_t blocksY = (planes.height + FastPlanes::kBlock - 1) / FastPlanes::kBlock;
  const int summarised = planes.channels;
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
  const int summarised = planes.channels;
  // One item per channel and row of blocks, a channel's rows in a row: a frame's rows of blocks alone are
  // too few for the row runner to share them out.
  ParallelRows(blocksY * summarised, [&](int32_t item) {
    const int32_t y0 = item % blocksY * FastPlanes::kBlock;
    SummariseBlocks(planes, item / blocksY, y0, std::min(y0 + FastPlanes::kBlock, planes.height), 0,
                    planes.width);
  });
  FinishFlatAreaSummary(planes);
}

}  // namespace morix
