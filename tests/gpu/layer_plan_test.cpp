// The tile lists of a map render's plan: a level whose sources lie in two far corners gets the tiles near
// each and none between, where its bounding rectangle would take most of the frame; and the composite's
// tiles keep the layer sums whole in the set it writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/depth_of_field/field.h"
#include "gpu/layer_plan.h"
#include "gpu/tile_list.h"

namespace morix {
namespace {

using Tile = std::pair<int32_t, int32_t>;  // column, row in tiles
using Tiles = std::set<Tile>;

constexpr int32_t kWidth = 320;  // 20 x 20 tiles
constexpr int32_t kHeight = 160;

// Two small blobs per level in opposite corners: top left and bottom right at -10, top right and bottom left
// at -5; the rest in focus.
const PixelRect kNearBlobs[] = {{4, 3, 8, 7}, {310, 152, 315, 157}};
const PixelRect kMiddleBlobs[] = {{309, 2, 314, 6}, {5, 153, 9, 158}};

DefocusField Field() {
  DefocusField field{kWidth, kHeight, {}, {}};
  const auto inside = [](const PixelRect& r, int32_t x, int32_t y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
  };
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      float r = 0.0f;
      for (const PixelRect& b : kNearBlobs) r = inside(b, x, y) ? -10.0f : r;
      for (const PixelRect& b : kMiddleBlobs) r = inside(b, x, y) ? -5.0f : r;
      field.depth.push_back(r);
      field.scale.push_back(std::abs(r) / 10.0f);
    }
  }
  return field;
}

Tiles TilesOf(const LayerPlan& plan, const TileRange& range) {
  Tiles tiles;
  for (uint32_t i = range.first; i < range.first + range.count; ++i) {
    const TileRecord record = plan.tiles.at(i);
    EXPECT_TRUE(tiles.insert({TileColumn(record), TileRow(record)}).second) << "a tile listed twice";
  }
  return tiles;
}

// The tiles that hold a pixel of `r` grown by `tiles` tiles each way.
Tiles Touching(const PixelRect& r, int32_t tiles = 0) {
  Tiles touching;
  for (int32_t row = 0; row * kTileHeight < kHeight; ++row) {
    for (int32_t column = 0; column * kTileWidth < kWidth; ++column) {
      if (column * kTileWidth < r.right + tiles * kTileWidth &&
          (column + 1) * kTileWidth > r.left - tiles * kTileWidth &&
          row * kTileHeight < r.bottom + tiles * kTileHeight &&
          (row + 1) * kTileHeight > r.top - tiles * kTileHeight) {
        touching.insert({column, row});
      }
    }
  }
  return touching;
}

Tiles United(const Tiles& a, const Tiles& b) {
  Tiles united = a;
  united.insert(b.begin(), b.end());
  return united;
}

std::string Describe(const Tiles& tiles) {
  std::string text;
  for (const auto& [column, row] : tiles) text += " " + std::to_string(column) + "," + std::to_string(row);
  return text;
}

const LevelPass* PassAt(const LayerPlan& plan, float radius) {
  for (const LevelPass& pass : plan.passes) {
    if (pass.level.levelRadius == radius) return &pass;
  }
  return nullptr;
}

// The plan of Field() at R 10, medium quality.
LayerPlan PlanOfTheFrame() {
  BokehSettings settings;
  settings.radius = 10.0f;
  settings.quality = 1;
  SourceFrame frame;
  frame.frameWidth = kWidth;
  frame.frameHeight = kHeight;
  return PlanLayers(Field(), settings, frame);
}

// Each stage's list holds every tile that the stage's rectangle around either blob touches (RectsOfLevel of
// that blob alone), and no tile farther from both than one tile for each growth from the sources' tiles to
// that stage: none in the middle of the frame, and far fewer than the bounding rectangle's.
TEST(LayerPlanTiles, TwoFarBlobsOfOneLevelGetTheTilesNearEachAndNoneBetween) {
  const LayerPlan plan = PlanOfTheFrame();
  const Tiles middle = Touching({128, 64, 192, 96});
  for (const auto& [radius, blobs] : {std::pair{-10.0f, kNearBlobs}, std::pair{-5.0f, kMiddleBlobs}}) {
    SCOPED_TRACE(radius);
    const LevelPass* pass = PassAt(plan, radius);
    ASSERT_NE(pass, nullptr);
    const MorixConstants& k = pass->kernel;
    if (radius == -10.0f) {
      ASSERT_GT(k.tapsPreX * k.tapsPreY * k.tapsX * k.tapsY, 0u) << "every blur pass should run";
    }
    const LevelRects a = RectsOfLevel(k, blobs[0], kWidth, kHeight);
    const LevelRects b = RectsOfLevel(k, blobs[1], kWidth, kHeight);
    const auto grownV = [&](const PixelRect& r, uint32_t taps) {
      return GrownWithin(r, 0, static_cast<int32_t>(taps), kWidth, kHeight);
    };
    struct Stage {
      const char* name;
      TileRange range;
      PixelRect aroundA, aroundB;
      int32_t growths;  // from the sources' tiles to this stage's
      bool runs;
    };
    const LevelTiles& t = pass->tiles;
    const Stage stages[] = {
        {"composite's adding", {t.composite.first, t.adding}, a.composite, b.composite, 1, true},
        {"smooth", t.smooth, a.smooth, b.smooth, 1, k.tapsY > 0},
        {"smooth horizontal", t.smoothHorizontal, grownV(a.smooth, k.tapsY), grownV(b.smooth, k.tapsY), 2,
         k.tapsX > 0},
        {"gather", t.gather, a.gather, b.gather, 2, true},
        {"pre-blur", t.preBlur, a.preBlur, b.preBlur, 3, k.tapsPreY > 0},
        {"pre-blur horizontal", t.preBlurHorizontal, grownV(a.preBlur, k.tapsPreY),
         grownV(b.preBlur, k.tapsPreY), 4, k.tapsPreX > 0},
        {"split", t.split, a.split, b.split, 4, true},
    };
    for (const Stage& s : stages) {
      SCOPED_TRACE(s.name);
      if (!s.runs) {
        EXPECT_EQ(s.range.count, 0u) << "a pass that does not run has no tiles";
        continue;
      }
      const Tiles got = TilesOf(plan, s.range);
      const Tiles needed = United(Touching(s.aroundA), Touching(s.aroundB));
      const Tiles near = United(Touching(s.aroundA, s.growths), Touching(s.aroundB, s.growths));
      EXPECT_TRUE(std::includes(got.begin(), got.end(), needed.begin(), needed.end()))
          << "listed:" << Describe(got) << "\nneeded:" << Describe(needed);
      EXPECT_TRUE(std::includes(near.begin(), near.end(), got.begin(), got.end()))
          << "listed:" << Describe(got) << "\nnear the blobs:" << Describe(near);
      for (const Tile& m : middle) EXPECT_EQ(got.count(m), 0u) << m.first << "," << m.second;
    }
    // The level's bounding rectangle spans the frame; its split list holds under a third of that.
    EXPECT_EQ(Touching(pass->rects.split).size(), 400u);
    EXPECT_LT(t.split.count, 400u / 3);
  }
}

// The composite lists the smoothing blur's tiles first (where the level adds), then the other tiles where
// the set it writes may not hold the sums: its own split tiles (its planes went there) and the previous
// level's adding tiles (whose new sums only the other set holds). The first level follows two cleared sets;
// the second, whose blobs lie in the other corners, carries the first's sums over into its set. A level whose
// sources fill the frame lists no tiles.
TEST(LayerPlanTiles, TheCompositeCoversTheLevelsTilesAndCarriesThePreviousLevelsSums) {
  const LayerPlan plan = PlanOfTheFrame();
  const LevelPass* first = PassAt(plan, -10.0f);
  const LevelPass* second = PassAt(plan, -5.0f);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(first, &plan.passes.front());
  ASSERT_EQ(second, first + 1) << "the levels between them have no sources";
  const Tiles* before = nullptr;
  Tiles firstAdding;
  for (const LevelPass* pass : {first, second}) {
    const LevelTiles& t = pass->tiles;
    if (pass->kernel.tapsY > 0) {
      EXPECT_EQ(t.composite.first, t.smooth.first);
      EXPECT_EQ(t.adding, t.smooth.count);
    }
    ASSERT_GT(t.adding, 0u);
    ASSERT_GE(t.composite.count, t.adding);
    const Tiles adding = TilesOf(plan, {t.composite.first, t.adding});
    const Tiles carried = TilesOf(plan, {t.composite.first + t.adding, t.composite.count - t.adding});
    for (const Tile& c : carried) EXPECT_EQ(adding.count(c), 0u) << "listed as adding and as carried";
    const Tiles stale = United(TilesOf(plan, t.split), before != nullptr ? *before : Tiles{});
    EXPECT_EQ(Describe(United(adding, carried)), Describe(stale));
    if (before == nullptr) {
      firstAdding = adding;
      before = &firstAdding;
    }
  }
  // The second level's own tiles are the far corners; the first level's corners come in only as carried.
  const Tiles secondSplit = TilesOf(plan, second->tiles.split);
  for (const Tile& c : firstAdding) EXPECT_EQ(secondSplit.count(c), 0u) << c.first << "," << c.second;

  // The sharp rest of the frame fills its bounds: tiles would spare nothing, so that level runs over its
  // rectangles and lists no tile, its composite over the whole frame.
  const LevelPass* sharp = PassAt(plan, 0.0f);
  ASSERT_NE(sharp, nullptr);
  const LevelTiles& t = sharp->tiles;
  for (const TileRange& r :
       {t.split, t.preBlurHorizontal, t.preBlur, t.gather, t.smoothHorizontal, t.smooth, t.composite}) {
    EXPECT_EQ(r.count, 0u);
  }
  EXPECT_EQ(plan.tiles.size(), second->tiles.composite.first + second->tiles.composite.count);
}

// A dispatch over tiles runs a group per record: in one row up to the API's 65535 groups across (a full
// 1080p frame has 16200 tiles), in as few even rows beyond (a 4K frame has 69120, a 16384-pixel square
// 2097152), with fewer groups left without a tile than there are rows.
TEST(LayerPlanTiles, DispatchesOverTilesStayWithinTheGroupLimitAndWasteLessThanARow) {
  EXPECT_EQ(GroupsForTiles(0).rows, 0u);
  for (const uint32_t tiles : {1u, 16200u, 65535u, 65536u, 69120u, 131071u, 2097152u}) {
    SCOPED_TRACE(tiles);
    const TileGroups g = GroupsForTiles(tiles);
    EXPECT_LE(g.across, 65535u);
    EXPECT_EQ(g.rows, (tiles + 65534u) / 65535u);
    EXPECT_GE(uint64_t{g.across} * g.rows, tiles);
    EXPECT_LT(uint64_t{g.across} * g.rows - tiles, g.rows);
  }
}

}  // namespace
}  // namespace morix
