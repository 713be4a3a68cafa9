#pragma once

// The fast path's planes: one float plane per channel, rows padded with the edge pixels, so that the gather
// reads neighbouring floats with no clamping along x.

#include <cstdint>
#include <vector>

#include "engine/fast/fast_taps.h"
#include "engine/runtime/large_buffer.h"

namespace morix {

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
  // A render with depth of field adds one channel after these: each source's share of a level.
  static constexpr int kMaxChannels = kMaskedChannels + 1;

  // The range of every channel (0 to 6, or 9 with the highlight channels) per square block of kBlock
  // pixels, once SummariseFlatAreas (flat_area_summary.h, or its three steps) has run: where all the values
  // of one of them that a tile's taps read are one value, its sums are that value times the taps' total, and
  // the tile skips that plane (a tile whose taps read only transparent pixels reads no plane at all; the
  // highlight channels are zero away from highlights). Empty until then, and the gather reads every plane
  // everywhere; the highlight channels' stay empty when the planes have none.
  static constexpr int32_t kBlock = 16;

  int32_t width = 0;
  int32_t height = 0;
  int32_t pad = 0;
  int64_t stride = 0;
  int channels = 0;
  LargeFloats data;  // left uninitialised when made: every float is written before it is read
  int32_t blocksX = 0;
  std::vector<float> blockMin[kMaxChannels];  // [channel][blockY * blocksX + blockX]
  std::vector<float> blockMax[kMaxChannels];
  // Per summarised channel, how many of the blocks (bx, by) with bx < x and by < y hold anything but zeros,
  // at [channel][y * (blocksX + 1) + x]: the blocks of zeros in any rectangle of blocks in
  // four reads. A tap whose reads of a channel all fall in blocks of zeros adds nothing to its sums, and the
  // gather leaves it out of that channel's taps. Filled with the ranges.
  std::vector<int32_t> nonZeroBlocks[kMaxChannels];

  float* Channel(int ch) { return data.get() + ch * int64_t{height} * stride + pad; }
  const float* Channel(int ch) const { return data.get() + ch * int64_t{height} * stride + pad; }
};

// The fast layout for a `width` x `height` image and these taps, with 7 channels or, when `masked`, 10, and
// `extra` more after them (0 or 1); the floats are not initialised. An image with a zero side gets no
// storage. Throws std::bad_alloc.
FastPlanes AllocateFastPlanes(int32_t width, int32_t height, const FastTaps& taps, bool masked,
                              int extra = 0);

// The layout AllocateFastPlanes makes, without its storage, and the floats that storage holds: for a caller
// that hands one block to planes of several sizes in turn.
FastPlanes ShapeFastPlanes(int32_t width, int32_t height, const FastTaps& taps, bool masked, int extra = 0);
size_t FastPlaneFloats(const FastPlanes& planes);

// Repeats the edge pixels of row `y` of channel `ch` into its padding.
void FillPadding(FastPlanes& planes, int ch, int32_t y);

}  // namespace morix
