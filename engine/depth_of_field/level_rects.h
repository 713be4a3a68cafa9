#pragma once

// Where each level of the fast depth of field renders (fast.h): its sources' bounds, and its rows split into
// bands, each rendered over the rectangle that the sources able to reach its rows span, grown by the
// level's reach. A level whose sources spread thin across the frame (a diagonal stem, two objects far
// apart at one depth) so renders over far less than its bounding rectangle, and rows that none of its
// sources reaches not at all.
//
// A band's rectangle holds every source of the level within the level's reach of the band's rows, and the
// level's reach in rows beyond them where the frame has them: the pre-blur, the gather and the smoothing
// blur together carry a source's light no farther, so the edges of the rectangle, where the blurs repeat the
// edge rows, are too far away to touch the band's rows, which are what the level's whole rectangle gives
// there (within the gather's flat-area rounding, which follows each rectangle's own blocks).

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/depth_of_field/field.h"
#include "engine/kernel/bokeh_kernel.h"
#include "engine/runtime/work_image.h"

namespace morix {

struct Box {
  int32_t left, top, right, bottom;  // exclusive right and bottom; empty when right <= left
  bool Empty() const { return right <= left || bottom <= top; }
  int64_t Area() const { return Empty() ? 0 : int64_t{right - left} * (bottom - top); }
  void Add(int32_t x, int32_t y) {
    left = std::min(left, x);
    top = std::min(top, y);
    right = std::max(right, x + 1);
    bottom = std::max(bottom, y + 1);
  }
  void Add(const Box& b) {
    if (b.Empty()) return;
    left = std::min(left, b.left);
    top = std::min(top, b.top);
    right = std::max(right, b.right);
    bottom = std::max(bottom, b.bottom);
  }
};

inline constexpr Box kNoBox{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};

// The rows over which a level's sources are bounded apart.
inline constexpr int32_t kSourceBandRows = 64;

// A level's sources: their bounds, those of each kSourceBandRows rows of the frame, and whether they are
// all opaque.
struct LevelSources {
  Box box = kNoBox;
  bool opaque = true;
  std::vector<Box> bands;
};

// The sources of each level of `levels` (a source belongs to a level where its share of it is above 0), for
// `input` and its field. Throws std::bad_alloc or the row runner's thread-start error.
std::vector<LevelSources> SourcesOfLevels(const WorkImage& input, const DefocusField& field,
                                          std::span<const float> levels);

// One band of a level: the rectangle it renders over, and the rows of it that it composites.
struct LevelBand {
  Box rect;
  int32_t top = 0;
  int32_t bottom = 0;
};

// The bands of a level with `sources` (not empty) and kernel reach `reach`, in a frame of `width` x
// `height`, top to bottom, none where no source reaches: the split of the level's rectangle (its sources'
// bounds grown by the reach, within the frame) into equal bands whose rectangles, each counted with a fixed
// cost for its passes, cover the least. One band, the whole rectangle, where no split covers less. Pure.
std::vector<LevelBand> BandsOfLevel(const LevelSources& sources, const KernelMargins& reach, int32_t width,
                                    int32_t height);

}  // namespace morix
