#pragma once

// The flat-area summary of the fast planes: each channel's range per block of pixels, and the count of
// blocks holding anything but zeros, so that the gather skips a plane whose reads are all one value and the
// taps whose reads are all zeros.

#include <cstdint>

#include "engine/fast/fast_planes.h"
#include "engine/fast/fast_taps.h"

namespace morix {

// Fills the block ranges of `planes` from its channels as they stand (call it once they are final), and the
// counts of blocks of zeros. Rows on ParallelRows. Throws std::bad_alloc or the row runner's thread-start
// error.
void SummariseFlatAreas(FastPlanes& planes);

// The same in three steps, for a pass that makes the channels' final values and summarises them while they
// are at hand. PrepareFlatAreaSummary sizes the ranges (throws std::bad_alloc). SummariseBlocks fills the
// ranges of channel `ch` over rows [y0, y1) and columns [x0, x0 + columns), whole blocks (y0 and x0
// multiples of kBlock, y1 and x0 + columns too or the image's edge); calls for different blocks may run
// at once. FinishFlatAreaSummary counts the blocks of zeros once every range is filled (throws
// std::bad_alloc).
void PrepareFlatAreaSummary(FastPlanes& planes);
void SummariseBlocks(FastPlanes& planes, int ch, int32_t y0, int32_t y1, int32_t x0, int32_t columns);
void FinishFlatAreaSummary(FastPlanes& planes);

// True when every value of channel `channel` that colour `c`'s taps read for columns [x0, x0 + count) of
// rows [y, y + rows) is one value, stored in `value` (left alone otherwise). Reads past an edge read the
// edge, so the rectangle is clamped to the image; it is widened to whole blocks of the summary, which can
// only say "not flat" more often. False when the channel has no summary. Pure, thread-safe.
bool FlatUnderTaps(const FastPlanes& p, const FastTaps& taps, int channel, int c, int32_t x0, int32_t count,
                   int32_t y, int32_t rows, float& value);

// Marks which of colour c's taps read anything but zeros of `channel` for columns [x0, x0 + count) of rows
// [y, y + rows) (reads past an edge read the edge): reads[t] is 1 for those, 0 for the taps whose reads all
// fall in blocks of zeros, which add exactly nothing. Returns false, marking nothing, when no block of zeros
// lies within the taps' reach (every tap reads values) or the channel has no summary. Pure, thread-safe.
bool MarkTapsReadingValues(const FastPlanes& p, const FastTaps& taps, int channel, int c, int32_t x0,
                           int32_t count, int32_t y, int32_t rows, uint8_t* reads);

}  // namespace morix
