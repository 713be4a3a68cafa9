/*
 * Builds and combines sets of tiles, then packs them into the records that dispatches read. A mask
 * starts empty or full; growing, uniting and clipping each return a new mask and leave their
 * inputs alone, and AppendTiles turns the result into records. Flags lie row by row and are
 * written as 0 or 1.
 */
#include "gpu/tile_list.h"

#include <algorithm>

namespace morix {
namespace {

// Rounds up for values from 0: 16 by 16 gives 31 / 16 = 1, 17 gives 32 / 16 = 2, 0 gives 0.
int32_t CeilDiv(int32_t value, int32_t by) {
  return (value + by - 1) / by;
}

// Sets each of `count` flags, `stride` apart from `first`, when one within `reach` of it on the line is set.
void DilateLine(std::vector<uint8_t>& flags, size_t first, size_t stride, int32_t count, int32_t reach,
                std::vector<int32_t>& prefix) {
  // prefix[i] counts the set flags before i, so a window holds one when the counts at its ends
  // differ, whatever the reach. Counting finishes before any flag is overwritten; otherwise newly
  // set flags would spread further.
  prefix.assign(static_cast<size_t>(count) + 1, 0);
  for (int32_t i = 0; i < count; ++i) {
    prefix[static_cast<size_t>(i) + 1] =
        prefix[static_cast<size_t>(i)] + (flags[first + static_cast<size_t>(i) * stride] != 0 ? 1 : 0);
  }
  for (int32_t i = 0; i < count; ++i) {
    // The window is [from, to), cut at the line's ends. With only flag 1 of 5 set and reach 2,
    // flag 3 looks at 1 to 4 and is set; flag 4 looks at 2 to 4 and stays clear.
    const int32_t from = std::max(i - reach, 0);
    const int32_t to = std::min(i + reach + 1, count);
    flags[first + static_cast<size_t>(i) * stride] =
        prefix[static_cast<size_t>(to)] > prefix[static_cast<size_t>(from)] ? 1 : 0;
  }
}

}  // namespace

TileMask::TileMask(int32_t width, int32_t height)
    : columns(CeilDiv(width, kTileWidth)),
      rows(CeilDiv(height, kTileHeight)),
      in(static_cast<size_t>(columns) * static_cast<size_t>(rows), 0) {}

bool TileMask::Empty() const {
  return std::none_of(in.begin(), in.end(), [](uint8_t f) { return f != 0; });
}

TileMask GrownTiles(const TileMask& mask, int32_t x, int32_t y) {
  TileMask grown = mask;
  // A tile's pixels reach ceil(x / 16) tiles to either side: its first column less x lies in the tile that
  // many before it, its last column plus x in the one that many after.
  const int32_t reachX = CeilDiv(std::max(x, 0), kTileWidth);
  const int32_t reachY = CeilDiv(std::max(y, 0), kTileHeight);
  const auto columns = static_cast<size_t>(mask.columns);
  std::vector<int32_t> prefix;
  if (reachX > 0) {
    for (int32_t row = 0; row < mask.rows; ++row) {
      DilateLine(grown.in, static_cast<size_t>(row) * columns, 1, mask.columns, reachX, prefix);
    }
  }
  // Runs on the row pass's result, so corners fill too: one tile far from the edges, grown by x =
  // 20 and y = 8, reaches 2 and 1 tiles and becomes 5 x 3.
  if (reachY > 0) {
    for (int32_t column = 0; column < mask.columns; ++column) {
      DilateLine(grown.in, static_cast<size_t>(column), columns, mask.rows, reachY, prefix);
    }
  }
  return grown;
}

uint64_t TileCount(const TileMask& mask) {
  // Matches the value 1 exactly, whereas At accepts any nonzero flag.
  return static_cast<uint64_t>(std::count(mask.in.begin(), mask.in.end(), uint8_t{1}));
}

TileMask UnitedTiles(const TileMask& a, const TileMask& b) {
  TileMask united = a;
  // Flags pair up by index, so both masks need the same number of columns.
  for (size_t i = 0; i < united.in.size() && i < b.in.size(); ++i) united.in[i] |= b.in[i];
  return united;
}

TileMask TilesWithin(const TileMask& mask, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  TileMask within = mask;
  for (int32_t row = 0; row < mask.rows; ++row) {
    for (int32_t column = 0; column < mask.columns; ++column) {
      // Tile column 1 covers pixels 16 to 31: right = 16 misses it, right = 17 touches it. An
      // empty or inverted rectangle clears every tile.
      const bool touches = right > left && bottom > top && column * kTileWidth < right &&
                           (column + 1) * kTileWidth > left && row * kTileHeight < bottom &&
                           (row + 1) * kTileHeight > top;
      if (!touches)
        within
            .in[static_cast<size_t>(row) * static_cast<size_t>(mask.columns) + static_cast<size_t>(column)] =
            0;
    }
  }
  return within;
}

TileMask AllTiles(int32_t width, int32_t height) {
  TileMask all(width, height);
  std::fill(all.in.begin(), all.in.end(), uint8_t{1});
  return all;
}

// Records go behind those already there, so the vector's size before the call is the index of this
// list's first record. At checks no bounds, so skip must cover mask's grid.
uint32_t AppendTiles(const TileMask& mask, const TileMask* skip, std::vector<TileRecord>& records) {
  uint32_t appended = 0;
  for (int32_t row = 0; row < mask.rows; ++row) {
    for (int32_t column = 0; column < mask.columns; ++column) {
      if (mask.At(column, row) && (skip == nullptr || !skip->At(column, row))) {
        records.push_back(PackTile(static_cast<uint32_t>(column), static_cast<uint32_t>(row)));
        ++appended;
      }
    }
  }
  return appended;
}

}  // namespace morix
