#pragma once

// The second constant record of the compute program (register b1), read only by its depth-of-field stages:
// the rectangle a dispatch covers, the level it serves and the part of the tile list (gpu/tile_list.h) whose
// tiles it covers. A render with depth of field uploads it before each of its dispatches; a uniform render
// never does, and its stages never read it. The layout is fixed to the byte: the shader declares the same
// twenty 4-byte fields in this order (gpu/shader/morix_bokeh.hlsl).

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace morix {

struct LevelConstants {
  // The rectangle's first column and row, in working pixels. A dispatch over tiles covers the pixels of its
  // tiles that lie in the rectangle; one without tiles covers the rectangle from its origin.
  uint32_t originX = 0;
  uint32_t originY = 0;
  uint32_t endX = 0;  // one past its last column and row; the shader also stops at the image's size
  uint32_t endY = 0;
  uint32_t levelIndex = 0;    // the level's index on the ladder, nearest first
  uint32_t levelCount = 0;    // the ladder's levels, at least 1 (0 only for stages that serve no level)
  float nearestLevel = 0.0f;  // the ladder's first and last signed radius
  float farthestLevel = 0.0f;
  float levelBelow = 0.0f;   // the signed radius of the level before this one (its own for the first)
  float levelRadius = 0.0f;  // this level's signed radius
  float levelAbove = 0.0f;   // the level after this one (its own for the last)
  uint32_t unused = 0;       // pads the third 16-byte register
  // Where the level adds to the layer sums (the composite's rectangle, on its adding tiles); elsewhere the
  // composite carries the sums over unchanged. Exclusive right and bottom.
  uint32_t levelLeft = 0;
  uint32_t levelTop = 0;
  uint32_t levelRight = 0;
  uint32_t levelBottom = 0;
  // The dispatch's tiles: records firstTile to firstTile + tileCount - 1 of the tile list; none (0) for a
  // dispatch over its rectangle. The composite adds only on its first addingTiles tiles (the level's) and
  // carries the sums over on the rest.
  uint32_t firstTile = 0;
  uint32_t tileCount = 0;
  uint32_t addingTiles = 0;
  uint32_t tileGroupsX = 0;  // the dispatch's groups across: group (x, y) takes record y * tileGroupsX + x
};

static_assert(std::is_trivially_copyable_v<LevelConstants> && std::is_standard_layout_v<LevelConstants>);
static_assert(sizeof(LevelConstants) == 80, "the shader's second constant buffer is exactly 80 bytes");
static_assert(offsetof(LevelConstants, originX) == 0);
static_assert(offsetof(LevelConstants, originY) == 4);
static_assert(offsetof(LevelConstants, endX) == 8);
static_assert(offsetof(LevelConstants, endY) == 12);
static_assert(offsetof(LevelConstants, levelIndex) == 16);
static_assert(offsetof(LevelConstants, levelCount) == 20);
static_assert(offsetof(LevelConstants, nearestLevel) == 24);
static_assert(offsetof(LevelConstants, farthestLevel) == 28);
static_assert(offsetof(LevelConstants, levelBelow) == 32);
static_assert(offsetof(LevelConstants, levelRadius) == 36);
static_assert(offsetof(LevelConstants, levelAbove) == 40);
static_assert(offsetof(LevelConstants, unused) == 44);
static_assert(offsetof(LevelConstants, levelLeft) == 48);
static_assert(offsetof(LevelConstants, levelTop) == 52);
static_assert(offsetof(LevelConstants, levelRight) == 56);
static_assert(offsetof(LevelConstants, levelBottom) == 60);
static_assert(offsetof(LevelConstants, firstTile) == 64);
static_assert(offsetof(LevelConstants, tileCount) == 68);
static_assert(offsetof(LevelConstants, addingTiles) == 72);
static_assert(offsetof(LevelConstants, tileGroupsX) == 76);

}  // namespace morix
