#pragma once

// What the GPU passes of a render with depth of field need to know before they start, worked out on the CPU:
// the ladder of levels, and for each level that has sources its kernel record, its place on the ladder, the
// rectangles of its stages and their tiles, so that a level's dispatches cover only the pixels its light can
// reach; the tile lists of all the dispatches, as the program reads them; and the field as an image the
// program can read (signed radius in red, share of the full radius in green).

#include <cstdint>
#include <vector>

#include "engine/api/render_settings.h"
#include "engine/depth_of_field/field.h"
#include "engine/kernel/morix_constants.h"
#include "engine/runtime/work_image.h"
#include "gpu/level_constants.h"
#include "gpu/tile_list.h"

namespace morix {

// A rectangle of working pixels, exclusive right and bottom; empty when right <= left or bottom <= top.
struct PixelRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  bool Empty() const { return right <= left || bottom <= top; }
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// `r` grown by `x` and `y` on each side and clipped to a `width` x `height` image.
PixelRect GrownWithin(const PixelRect& r, int32_t x, int32_t y, int32_t width, int32_t height);

// The rectangles of one level's stages, each the next stage's grown by how far that stage reads, so that
// every pixel a stage reads was written by this level's stage before it: the composite covers the sources
// grown by the level's whole reach (outside it the level adds nothing), the smoothing blur's vertical pass
// the same, its horizontal pass that grown by the vertical taps, the gather that grown by the smoothing
// blur's taps, the pre-blur that grown by the gather's reach, and the split that grown by the pre-blur's
// taps. All clipped to the image.
struct LevelRects {
  PixelRect split;
  PixelRect preBlur;  // the pre-blur's vertical pass (its horizontal pass: grown by its vertical taps)
  PixelRect gather;
  PixelRect smooth;  // the smoothing blur's vertical pass (horizontal: grown by its vertical taps)
  PixelRect composite;
};
LevelRects RectsOfLevel(const MorixConstants& kernel, const PixelRect& sources, int32_t width,
                        int32_t height);

// A dispatch's part of the plan's tile list: records first to first + count - 1.
struct TileRange {
  uint32_t first = 0;
  uint32_t count = 0;
  friend bool operator==(const TileRange&, const TileRange&) = default;
};

// The tiles of one level's stages, grown from the tiles of its sources as RectsOfLevel grows the rectangle
// of its sources (each stage's tiles hold every pixel that the next stage reads), each stage covering the
// pixels of its tiles inside its rectangle. A blur pass that does not run has no tiles. A level whose tiles
// would spare under an eighth of its rectangles' groups, or would take the plan's tile list past
// kMaxTileRecords, has none at all: it runs over its rectangles, its composite over the whole image adding
// inside its rectangle.
struct LevelTiles {
  TileRange split;
  TileRange preBlurHorizontal;
  TileRange preBlur;  // the vertical pass
  TileRange gather;
  TileRange smoothHorizontal;
  TileRange smooth;  // the vertical pass
  // The smoothing blur's tiles, where the level adds to the layer sums (the first `adding`), then every other
  // tile where the set of textures that the composite writes may not hold the sums so far: this level's
  // split tiles (its planes went there) and the previous level's adding tiles (the sums it added there are
  // only in the other set); every tile when the pre-blur's only pass is horizontal, whose result comes back
  // into the planes by a copy of the whole texture. So the composite leaves the sums whole in the set it
  // writes, with no dispatch over the whole image.
  TileRange composite;
  uint32_t adding = 0;
};

struct LevelPass {
  MorixConstants kernel;  // the settings at the level's radius (LevelKernel), for the whole working image
  LevelConstants level;   // its place on the ladder; the rectangle and the tiles are set per dispatch
  PixelRect sources;      // the bounds of the sources with a share of it, never empty
  LevelRects rects;       // RectsOfLevel of the sources
  LevelTiles tiles;       // its stages' parts of the plan's tile list
};

struct LayerPlan {
  std::vector<float> levels;      // the ladder, nearest first
  std::vector<LevelPass> passes;  // the levels with sources, nearest first; the others dispatch nothing
  std::vector<TileRecord> tiles;  // the tile lists of all the passes' dispatches, back to back
  WorkImage field;                // per pixel: signed radius, share of the full radius, 0, 0
};

// The plan for `field` under `settings` and `frame` on a working image of the field's size (at least 1 x 1).
// Throws std::bad_alloc.
LayerPlan PlanLayers(const DefocusField& field, const BokehSettings& settings, const SourceFrame& frame);

}  // namespace morix
