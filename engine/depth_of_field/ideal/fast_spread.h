#pragma once

// The per-pixel blur's spread on the fast path, for one band of output rows: every source that can reach the
// band deposits its taps there as the reference's spread does (spread_reference.h, steps 4 and 5's
// split), in another order of the sums.
//
// The band's sums hold a pixel's sums of one depth group in one cache line (BandSums), so that one bilinear
// corner is one vector add, and one add for all three colours when their chroma-scaled offsets land on the
// same pixel (small radii, or no chroma spread), as they mostly do. The planes are padded by a pixel on every
// side, so that a tap landing on the band's edge writes its outer corners into the padding instead of testing
// each corner. A source visits only the taps that land on the band's rows: sorted by their vertical offset,
// those are one run of the list whatever the source's radius. A source of share 0 lands its whole kernel on
// itself, in one deposit of the kernel's total.

#include <cstdint>
#include <vector>

#include "engine/depth_of_field/field.h"
#include "engine/depth_of_field/ideal/fast_sources.h"
#include "engine/depth_of_field/ideal/finish.h"
#include "engine/depth_of_field/ideal/pixel_kernel.h"
#include "engine/depth_of_field/kernel.h"
#include "engine/kernel/morix_constants.h"
#include "engine/runtime/work_image.h"

namespace morix {

// The render's taps sorted by their vertical offset (stable), and the reach of the largest.
struct SortedTaps {
  int32_t count = 0;
  std::vector<float> x, y, weight;  // padded with zeros past `count` to a vector's room
  float largestX = 0.0f;            // max |x| and |y| over the taps
  float largestY = 0.0f;
  float total = 0.0f;  // KernelTotal: what a source of share 0 deposits on itself
};

SortedTaps SortTapsByY(const MorixConstants& k);

// The sums of output rows [top, top + rows), full width, padded by one pixel on every side: per depth group
// (nearer, then behind) a plane of kLanes floats a pixel, one cache line: per colour its colour, weight,
// alpha and tap weight, then the three highlight weights and the share.
struct BandSums {
  static constexpr int kLanes = 16;
  int32_t top = 0;
  int32_t rows = 0;
  int32_t width = 0;
  int64_t pitch = 0;        // pixels from one padded row to the next
  int64_t groupFloats = 0;  // floats of one group's plane
  std::vector<float, PixelAllocator<float>> sums;
  std::vector<float> depth;  // per padded pixel: the output pixel's depth (0 in the padding)

  // Throws std::bad_alloc.
  BandSums(const DefocusField& field, int32_t top, int32_t rows);

  int64_t Pixel(int32_t x, int32_t y) const { return (int64_t{y} - top + 1) * pitch + x + 1; }
  // The sums of output pixel (x, y) of the band, as the reference's spread leaves them.
  DefocusSums At(int32_t x, int32_t y) const;
};

// Deposits every source that can reach `band` into it. Pure but for `band`; thread-safe for distinct bands.
void SpreadIntoBand(const DefocusSources& sources, const DefocusField& field, const MorixConstants& k,
                    const SortedTaps& taps, BandSums& band);

}  // namespace morix
