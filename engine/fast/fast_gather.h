#pragma once

// The fast gather: the same sums as Gather, over a layout made for vectors.
//
// Each plane channel becomes its own float plane whose rows are padded on both sides with copies of the edge
// pixel, so a row of pixels reads neighbouring floats with no clamping along x; rows past the top or bottom
// edge are clamped per tap and row, which costs nothing per pixel. A tap's offset is the same for every
// pixel, so its bilinear weights are computed once per render (not from each pixel's own float position as
// Gather does); the sums are formed as four weighted loads per tap instead of two nested interpolations, and
// the vector kernels fuse multiply and add. Results therefore differ from Gather in the last bits (see the
// tests for the tolerance), but every pixel's arithmetic is the same whichever thread or tile computes it, so
// renders on one thread and on six give identical bytes.
//
// Work goes in tiles of kTileWidth columns by a few rows; the row runner hands each worker eight tiles of one
// column in a row, so the plane rows a large kernel reaches stay in cache from one tile row to the next.

#include <cstdint>

#include "engine/fast/fast_planes.h"
#include "engine/fast/fast_taps.h"
#include "engine/fast/gather_kernels.h"
#include "engine/runtime/work_image.h"

namespace morix {

// A render with depth of field also gathers each level's coverages (GatherCoverages) into `coverage`, and
// its bare share coverage per colour into `bare` (red, green, blue, and their largest): channel `channel` of
// the planes summed over each colour's taps, over the taps' total (channel 3, the alpha, takes the alpha sums
// as they are, for planes whose every source is opaque; a null `bare` asks for the coverages alone). Both
// the result's size.
struct BareCoverageOut {
  int channel = 0;
  WorkImage* coverage = nullptr;
  WorkImage* bare = nullptr;
};

// Writes rows [firstRow, firstRow + rows) of `result` (the planes' size) with the gather, through `sweep`
// (not null), and with `bare` set those rows of the coverages. Blocks of 128 rows or more run on
// ParallelRows; shorter ones on the calling thread alone, as the row runner itself would. Throws only the
// row runner's thread-start error.
void FastGatherBlock(const FastPlanes& planes, const FastTaps& taps, bool masked, SweepFunction sweep,
                     WorkImage& result, int32_t firstRow, int32_t rows,
                     const BareCoverageOut* bare = nullptr);

}  // namespace morix
