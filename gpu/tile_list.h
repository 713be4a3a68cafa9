#pragma once

// The tile list of depth of field (register t6 of the compute program): the dispatches of a level's stages
// cover only the tiles that the level's sources reach, one thread group per tile. A tile is one group's
// 16 x 8 pixels, the tiles counted from the working image's top-left corner. A frame uploads the lists of all
// its dispatches back to back once; each dispatch names its part of the buffer in its LevelConstants
// (firstTile, tileCount, tileGroupsX) and runs a group per record, in as few rows of at most kMaxGroupsX
// groups as hold them, tileGroupsX across; group (x, y) takes the record at firstTile + y * tileGroupsX + x,
// and the few groups past the last record do nothing.
//
// One record is one 32-bit word: the tile's column (in tiles) in its low 16 bits, its row in the high 16
// bits. A 16384-pixel side has 1024 columns and 2048 rows, well inside 16 bits. The shader declares the
// buffer as StructuredBuffer<uint> (gpu/shader/morix_bokeh.hlsl), so the records lie 4 bytes apart.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace morix {

inline constexpr int32_t kTileWidth = 16;  // the program's thread group, [numthreads(16, 8, 1)]
inline constexpr int32_t kTileHeight = 8;
// The most records a frame's tile list holds (32 MB, which every device can make: Direct3D 11 makes buffers
// of up to 128 MB); a level whose lists would go past it runs over its rectangles.
inline constexpr uint64_t kMaxTileRecords = uint64_t{8} << 20;

// The most groups a dispatch may run across (Direct3D 11's limit per dimension, Vulkan's least).
inline constexpr uint32_t kMaxGroupsX = 65535;

// The groups of a dispatch over `tiles` records: `across` by `rows`, at most kMaxGroupsX across, in as few
// rows as hold them and as even as they come, so that fewer than `rows` groups go without a tile.
struct TileGroups {
  uint32_t across = 0;
  uint32_t rows = 0;
};
constexpr TileGroups GroupsForTiles(uint32_t tiles) {
  const uint32_t rows = tiles / kMaxGroupsX + (tiles % kMaxGroupsX != 0 ? 1 : 0);
  return {rows == 0 ? 0 : tiles / rows + (tiles % rows != 0 ? 1 : 0), rows};
}

using TileRecord = uint32_t;
static_assert(sizeof(TileRecord) == 4, "the shader's tile records are 4 bytes apart");

constexpr TileRecord PackTile(uint32_t column, uint32_t row) {
  return (column & 0xffffu) | (row << 16);
}
constexpr uint32_t TileColumn(TileRecord record) {
  return record & 0xffffu;
}
constexpr uint32_t TileRow(TileRecord record) {
  return record >> 16;
}

// Which tiles of a width x height image belong to a set: one flag per tile, row by row.
struct TileMask {
  int32_t columns = 0;
  int32_t rows = 0;
  std::vector<uint8_t> in;

  TileMask() = default;
  // An empty set over an image of width x height pixels (at least 1 x 1).
  TileMask(int32_t width, int32_t height);
  bool At(int32_t column, int32_t row) const {
    return in[static_cast<size_t>(row) * static_cast<size_t>(columns) + static_cast<size_t>(column)] != 0;
  }
  // Adds the tile that holds pixel (x, y).
  void AddPixel(int32_t x, int32_t y) {
    in[static_cast<size_t>(y / kTileHeight) * static_cast<size_t>(columns) +
       static_cast<size_t>(x / kTileWidth)] = 1;
  }
  bool Empty() const;
};

// The tiles that hold any pixel within `x` columns and `y` rows of a pixel of `mask`'s tiles (and inside the
// image): the tile form of growing a rectangle by x and y on each side.
TileMask GrownTiles(const TileMask& mask, int32_t x, int32_t y);

// How many tiles `mask` holds.
uint64_t TileCount(const TileMask& mask);

// The tiles of `a` or `b` (of one image).
TileMask UnitedTiles(const TileMask& a, const TileMask& b);

// `mask` less the tiles that hold no pixel of the rectangle from (left, top) to (right, bottom), exclusive.
TileMask TilesWithin(const TileMask& mask, int32_t left, int32_t top, int32_t right, int32_t bottom);

// Every tile of a width x height image.
TileMask AllTiles(int32_t width, int32_t height);

// Appends the records of `mask`'s tiles that `skip` (null: none) does not hold, row by row, and returns how
// many it appended.
uint32_t AppendTiles(const TileMask& mask, const TileMask* skip, std::vector<TileRecord>& records);

}  // namespace morix
