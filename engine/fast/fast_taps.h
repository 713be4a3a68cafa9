#pragma once

// The fast gather's taps: each tap's whole-pixel offsets and bilinear weights per colour, the same for every
// pixel, so computed once per render.

#include <cstdint>
#include <vector>

#include "engine/fast/simd/gather_sweep.h"
#include "engine/kernel/morix_constants.h"

namespace morix {

// Tap geometry shared by every pixel, per colour (0 red, 1 green, 2 blue) and tap.
struct FastTaps {
  static constexpr int kColours = 3;

  uint32_t count = 0;
  float total = 0.0f;  // the tap weights summed in tap order, as Gather sums them
  int32_t reachX = 0;  // the largest |column offset| any bilinear read takes
  // Per colour, the smallest and largest offsets of the upper-left reads (a tap also reads one to the right
  // and one below).
  int32_t minX[kColours] = {}, maxX[kColours] = {}, minY[kColours] = {}, maxY[kColours] = {};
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
  uint32_t positionStart[kColours][simd::kLinePositions + 1] = {};
  uint32_t listed[kColours] = {};
};

// Builds the taps of `k` for a `width` x `height` image. Offsets beyond the image are clamped to where every
// read lands on the edge already, so the padding never exceeds the image's own width. Allocates once.
FastTaps PrepareFastTaps(const MorixConstants& k, int32_t width, int32_t height);

}  // namespace morix
