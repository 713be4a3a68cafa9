#include "gpu/layer_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/depth_of_field/ladder.h"
#include "engine/depth_of_field/model.h"
#include "engine/kernel/bokeh_formulas.h"
#include "engine/kernel/bokeh_kernel.h"

namespace morix {
namespace {

constexpr PixelRect kNoRect{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};

void Add(PixelRect& r, int32_t x, int32_t y) {
  r.left = std::min(r.left, x);
  r.top = std::min(r.top, y);
  r.right = std::max(r.right, x + 1);
  r.bottom = std::max(r.bottom, y + 1);
}

// How far from its pixel the gather reads, per axis: the farthest tap at the widest chroma scale, plus the
// bilinear footprint's second pixel and a pixel for the float rounding of the position.
KernelMargins GatherReach(const MorixConstants& k) {
  float farX = 0.0f;
  float farY = 0.0f;
  for (uint32_t t = 0; t < k.count && t < static_cast<uint32_t>(kMaxTaps); ++t) {
    farX = std::max(farX, std::fabs(k.taps[t].x));
    farY = std::max(farY, std::fabs(k.taps[t].y));
  }
  const float scale =
      std::max(std::fabs(formulas::RedTapScale(k.spread)), std::fabs(formulas::BlueTapScale(k.spread)));
  return {static_cast<int32_t>(std::ceil(scale * farX * std::fabs(k.radiusX))) + 2,
          static_cast<int32_t>(std::ceil(scale * farY * std::fabs(k.radiusY))) + 2};
}

// How far each stage of a level reads, per axis: RectsOfLevel and TilesOfLevel grow by the same amounts.
struct LevelReach {
  KernelMargins composite;  // the sources' light, the level's whole reach
  KernelMargins smooth;     // the smoothing blur's taps
  KernelMargins gather;
  KernelMargins preBlur;  // the pre-blur's taps
};

LevelReach ReachOf(const MorixConstants& kernel) {
  const KernelMargins whole = KernelMargin(kernel);
  LevelReach r;
  r.smooth = {static_cast<int32_t>(kernel.tapsX), static_cast<int32_t>(kernel.tapsY)};
  r.gather = GatherReach(kernel);
  r.preBlur = {static_cast<int32_t>(kernel.tapsPreX), static_cast<int32_t>(kernel.tapsPreY)};
  r.composite = {std::max(whole.x, r.gather.x + r.preBlur.x + r.smooth.x),
                 std::max(whole.y, r.gather.y + r.preBlur.y + r.smooth.y)};
  return r;
}

// Appends `mask`'s records to the plan's list, less those of `skip`.
TileRange Append(const TileMask& mask, const TileMask* skip, std::vector<TileRecord>& records) {
  const auto first = static_cast<uint32_t>(records.size());
  return {first, AppendTiles(mask, skip, records)};
}

// The groups of a dispatch over a rectangle.
uint64_t GroupsOf(const PixelRect& r) {
  if (r.Empty()) return 0;
  return uint64_t{static_cast<uint32_t>(r.right - r.left + kTileWidth - 1) / kTileWidth} *
         (static_cast<uint32_t>(r.bottom - r.top + kTileHeight - 1) / kTileHeight);
}

// The tiles of a level's stages from the tiles of its sources, appended to `records`; `stale` holds the tiles
// where the set of textures that the level's planes take may not hold the sums so far, and leaves holding the
// tiles where the level added to them. Each stage's tiles are also kept to those that touch its rectangle,
// outside which it writes nothing: the pixels that a stage covers (its tiles' inside its rectangle), grown by
// its reach, still lie in the stage before's tiles and rectangle.
// A level whose tiles would spare under an eighth of its rectangles' groups (its sources fill their bounds),
// or whose lists would take the plan's past kMaxTileRecords, runs over its rectangles and its composite over
// the whole image, as one without a tile list: it appends nothing and leaves its ranges empty.
LevelTiles TilesOfLevel(const MorixConstants& kernel, const TileMask& sources, const LevelRects& rects,
                        int32_t width, int32_t height, TileMask& stale, std::vector<TileRecord>& records) {
  const auto within = [](const TileMask& mask, const PixelRect& r) {
    return TilesWithin(mask, r.left, r.top, r.right, r.bottom);
  };
  const LevelReach reach = ReachOf(kernel);
  const PixelRect whole{0, 0, width, height};
  const PixelRect preBlurH = GrownWithin(rects.preBlur, 0, reach.preBlur.y, width, height);
  const PixelRect smoothH = GrownWithin(rects.smooth, 0, reach.smooth.y, width, height);
  const TileMask smooth = within(GrownTiles(sources, reach.composite.x, reach.composite.y), rects.smooth);
  const TileMask gather = within(GrownTiles(smooth, reach.smooth.x, reach.smooth.y), rects.gather);
  const TileMask preBlur = within(GrownTiles(gather, reach.gather.x, reach.gather.y), rects.preBlur);
  const TileMask split = within(GrownTiles(preBlur, reach.preBlur.x, reach.preBlur.y), rects.split);
  const TileMask horizontalPre = within(GrownTiles(preBlur, 0, reach.preBlur.y), preBlurH);
  const TileMask horizontalSmooth = within(GrownTiles(smooth, 0, reach.smooth.y), smoothH);
  // The pre-blur's only pass horizontal, its result comes back into the planes by a copy of the whole
  // texture: then every tile of the set the composite writes is stale.
  const TileMask carried =
      kernel.tapsPreX > 0 && kernel.tapsPreY == 0 ? AllTiles(width, height) : UnitedTiles(stale, split);

  // Each list once against each rectangle once: the blurs run the same list for each plane alike.
  const bool preX = kernel.tapsPreX > 0;
  const bool preY = kernel.tapsPreY > 0;
  const bool smoothX = kernel.tapsX > 0;
  const bool smoothY = kernel.tapsY > 0;
  const uint64_t listed = TileCount(split) + (preX ? TileCount(horizontalPre) : 0) +
                          (preY ? TileCount(preBlur) : 0) + TileCount(gather) +
                          (smoothX ? TileCount(horizontalSmooth) : 0) + (smoothY ? TileCount(smooth) : 0) +
                          TileCount(UnitedTiles(carried, smooth));
  const uint64_t overRectangles = GroupsOf(rects.split) + (preX ? GroupsOf(preBlurH) : 0) +
                                  (preY ? GroupsOf(rects.preBlur) : 0) + GroupsOf(rects.gather) +
                                  (smoothX ? GroupsOf(smoothH) : 0) + (smoothY ? GroupsOf(rects.smooth) : 0) +
                                  GroupsOf(whole);
  if (8 * listed >= 7 * overRectangles || records.size() + listed > kMaxTileRecords) {
    stale = within(AllTiles(width, height), rects.composite);
    return {};
  }

  LevelTiles tiles;
  tiles.split = Append(split, nullptr, records);
  if (preX) tiles.preBlurHorizontal = Append(horizontalPre, nullptr, records);
  if (preY) tiles.preBlur = Append(preBlur, nullptr, records);
  tiles.gather = Append(gather, nullptr, records);
  if (smoothX) tiles.smoothHorizontal = Append(horizontalSmooth, nullptr, records);
  // The composite's list starts with the smoothing blur's tiles, its adding ones; they are appended here
  // even when that blur does not run.
  const TileRange adding = Append(smooth, nullptr, records);
  if (smoothY) tiles.smooth = adding;
  const TileRange rest = Append(carried, &smooth, records);
  tiles.composite = {adding.first, adding.count + rest.count};
  tiles.adding = adding.count;
  stale = smooth;
  return tiles;
}

}  // namespace

PixelRect GrownWithin(const PixelRect& r, int32_t x, int32_t y, int32_t width, int32_t height) {
  const auto clip = [](int64_t v, int32_t limit) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, 0, limit));
  };
  return {clip(int64_t{r.left} - x, width), clip(int64_t{r.top} - y, height),
          clip(int64_t{r.right} + x, width), clip(int64_t{r.bottom} + y, height)};
}

LevelRects RectsOfLevel(const MorixConstants& kernel, const PixelRect& sources, int32_t width,
                        int32_t height) {
  const LevelReach reach = ReachOf(kernel);
  LevelRects r;
  r.composite = GrownWithin(sources, reach.composite.x, reach.composite.y, width, height);
  r.smooth = r.composite;
  r.gather = GrownWithin(r.smooth, reach.smooth.x, reach.smooth.y, width, height);
  r.preBlur = GrownWithin(r.gather, reach.gather.x, reach.gather.y, width, height);
  r.split = GrownWithin(r.preBlur, reach.preBlur.x, reach.preBlur.y, width, height);
  return r;
}

LayerPlan PlanLayers(const DefocusField& field, const BokehSettings& settings, const SourceFrame& frame) {
  LayerPlan plan;
  plan.levels = FrameLevels(field, 1.0f);
  const auto count = static_cast<int32_t>(plan.levels.size());
  const int32_t width = field.width;
  const int32_t height = field.height;
  std::vector<PixelRect> sources(plan.levels.size(), kNoRect);
  std::vector<TileMask> sourceTiles(plan.levels.size(), TileMask(width, height));
  plan.field = WorkImage(width, height, WorkImage::kUnwritten);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const auto i = static_cast<size_t>(field.Index(x, y));
      const LevelSplit split = SplitBetweenLevels(plan.levels, field.depth[i]);
      for (int32_t n = split.lower; n <= split.lower + 1; ++n) {
        if (n == split.lower ? split.upper < 1.0f : split.upper > 0.0f) {
          Add(sources[static_cast<size_t>(n)], x, y);
          sourceTiles[static_cast<size_t>(n)].AddPixel(x, y);
        }
      }
      plan.field.pixels[i] = {field.depth[i], field.scale[i], 0.0f, 0.0f};
    }
  }
  // Both sets of layer sums start cleared, so before the first level none is stale.
  TileMask stale(width, height);
  for (int32_t n = 0; n < count; ++n) {
    const auto at = static_cast<size_t>(n);
    if (sources[at].Empty()) continue;
    LevelPass pass{LevelKernel(settings, frame, plan.levels[at], width, height), {}, sources[at], {}, {}};
    pass.rects = RectsOfLevel(pass.kernel, pass.sources, width, height);
    pass.tiles = TilesOfLevel(pass.kernel, sourceTiles[at], pass.rects, width, height, stale, plan.tiles);
    pass.level.levelIndex = static_cast<uint32_t>(n);
    pass.level.levelCount = static_cast<uint32_t>(count);
    pass.level.nearestLevel = plan.levels.front();
    pass.level.farthestLevel = plan.levels.back();
    pass.level.levelRadius = plan.levels[at];
    pass.level.levelBelow = n > 0 ? plan.levels[at - 1] : plan.levels[at];
    pass.level.levelAbove = n + 1 < count ? plan.levels[at + 1] : plan.levels[at];
    plan.passes.push_back(pass);
  }
  return plan;
}

}  // namespace morix
