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
#include <memory>
#include <vector>

#include "large_buffer.h"
#include "morix_constants.h"
#include "fast/gather_path.h"
#include "fast/simd/gather_sweep.h"
#include "work_image.h"

namespace morix {

// Tap geometry shared by every pixel, per colour (0 red, 1 green, 2 blue) and tap.
struct FastTaps {
  uint32_t count = 0;
  float total = 0.0f;  // the tap weights summed in tap order, as Gather sums them
  int32_t reachX = 0;  // the largest |column offset| any bilinear read takes
  // Per colour, the smallest and largest offsets of the upper-left reads (a tap also reads one to the right
  // and one below).
  int32_t minX[3] = {}, maxX[3] = {}, minY[3] = {}, maxY[3] = {};
  std::vector<int32_t> offsetX;  // [colour * count + tap]: whole-pixel offset of the upper-left read
  std::vector<int32_t> offsetY;
  std::vector<float> bilinear;  // [(colour * count + tap) * 4 + corner]: tap weight times bilinear weight
  // A tap whose upper-left read is that of an earlier tap of its colour reads the same four pixels: it is
  // folded into the first such tap, which takes the sum of their bilinear weights, corner by corner in tap
  // order; its own weights become 0 and it is listed no more. Small kernels, whose taps crowd onto few
  // pixels, then cost a tap per pixel they read rather than per tap.
  // Per colour, the listed taps grouped by column offset modulo 16 (simd::kLinePositions), in tap order
  // within a group: group g is tapsByPosition[colour * count + positionStart[colour][g] .. colour * count +
  // positionStart[colour][g + 1]).
  std::vector<uint16_t> tapsByPosition;
  std::vector<uint16_t> inOrder;  // [colour * count + i], i < listed[colour]: the listed taps, in tap order
  uint32_t positionStart[3][simd::kLinePositions + 1] = {};
  uint32_t listed[3] = {};
};

// Builds the taps of `k` for a `width` x `height` image. Offsets beyond the image are clamped to where every
// read lands on the edge already, so the padding never exceeds the image's own width. Allocates once.
FastTaps PrepareFastTaps(const MorixConstants& k, int32_t width, int32_t height);

// The planes in the fast layout: one float plane per channel, rows padded on both sides. Channel ch, pixel
// (x, y) is at Channel(ch)[y * stride + x] for x from -pad to stride - pad - 1; the padding repeats the row's
// edge pixel. Channels: planeA's red, green, blue and alpha (0..3); then, for red, green and blue (4..6),
// the part of planeB's weight a * k beyond five times the alpha, a * (k - 5), which is zero wherever the
// boost leaves a channel at its base factor of 5 (everywhere at a gain of 0); and, when the highlight mask is
// on, planeC's red, green and blue (7..9). The gather's weight sums are five times its alpha sums plus the
// sums of these: the same sums as planeB's, within float rounding, but a plane of zeros is flat and skipped
// where planeB's would follow the alpha.
struct FastPlanes {
  static constexpr int kPlainChannels = 7;
  static constexpr int kMaskedChannels = 10;

  // The range of every channel (0 to 6, or 9 with the highlight channels) per square block of kBlock
  // pixels, once SummariseFlatAreas (or its three steps) has run: where all the values of one of them that a
  // tile's taps read are one value, its sums are that value times the taps' total, and the tile skips that
  // plane (a tile whose taps read only transparent pixels reads no plane at all; the highlight channels are
  // zero away from highlights). Empty until then, and the gather reads every plane everywhere; the highlight
  // channels' stay empty when the planes have none.
  static constexpr int32_t kBlock = 16;
  static constexpr int kFirstSummarised = 0;
  static constexpr int kSummarised = kMaskedChannels;

  int32_t width = 0;
  int32_t height = 0;
  int32_t pad = 0;
  int64_t stride = 0;
  int channels = 0;
  LargeFloats data;  // left uninitialised when made: every float is written before it is read
  int32_t blocksX = 0;
  std::vector<float> blockMin[kSummarised];  // [channel - kFirstSummarised][blockY * blocksX + blockX]
  std::vector<float> blockMax[kSummarised];
  // Per summarised channel, how many of the blocks (bx, by) with bx < x and by < y hold anything but zeros,
  // at [channel - kFirstSummarised][y * (blocksX + 1) + x]: the blocks of zeros in any rectangle of blocks in
  // four reads. A tap whose reads of a channel all fall in blocks of zeros adds nothing to its sums, and the
  // gather leaves it out of that channel's taps. Filled with the ranges.
  std::vector<int32_t> nonZeroBlocks[kSummarised];

  float* Channel(int ch) { return data.get() + ch * int64_t{height} * stride + pad; }
  const float* Channel(int ch) const { return data.get() + ch * int64_t{height} * stride + pad; }
};

// The fast layout for a `width` x `height` image and these taps, with 7 channels or, when `masked`, 10; the
// floats are not initialised. An image with a zero side gets no storage. Throws std::bad_alloc.
FastPlanes AllocateFastPlanes(int32_t width, int32_t height, const FastTaps& taps, bool masked);

// Repeats the edge pixels of row `y` of channel `ch` into its padding.
void FillPadding(FastPlanes& planes, int ch, int32_t y);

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

// Writes rows [firstRow, firstRow + rows) of `result` (the planes' size) with the gather, through `sweep`
// (not null). Blocks of 128 rows or more run on ParallelRows; shorter ones on the calling thread alone, as
// the row runner itself would. Throws only the row runner's thread-start error.
void FastGatherBlock(const FastPlanes& planes, const FastTaps& taps, bool masked, SweepFunction sweep,
                     WorkImage& result, int32_t firstRow, int32_t rows);

}  // namespace morix
