#include "engine/depth_of_field/level_rects.h"

#include <algorithm>
#include <utility>

#include "engine/depth_of_field/ladder.h"
#include "engine/runtime/parallel_rows.h"

namespace morix {
namespace {

// What a band costs beyond its pixels (its taps, its passes' starts, its flat-area summary), in pixels of
// the gather: a split must save more than this per band.
constexpr int64_t kBandCost = 16384;
// Bands thinner than this save little and cost their passes.
constexpr int32_t kThinnestBand = 32;

// The bands of the level's rectangle `whole` in `count` equal parts, and what they cost.
std::pair<std::vector<LevelBand>, int64_t> Split(const LevelSources& sources, const KernelMargins& reach,
                                                 const Box& whole, int32_t width, int32_t count) {
  std::vector<LevelBand> bands;
  int64_t cost = 0;
  const int32_t rows = whole.bottom - whole.top;
  const int32_t step = (rows + count - 1) / count;
  for (int32_t top = whole.top; top < whole.bottom; top += step) {
    const int32_t bottom = std::min(top + step, whole.bottom);
    // The sources within reach of the band's rows, in whole source bands.
    const int32_t firstRow = std::max(top - reach.y, whole.top);
    const int32_t endRow = std::min(bottom + reach.y, whole.bottom);
    Box reached = kNoBox;
    const auto last = std::min(static_cast<size_t>((endRow - 1) / kSourceBandRows), sources.bands.size() - 1);
    for (auto b = static_cast<size_t>(firstRow / kSourceBandRows); b <= last; ++b)
      reached.Add(sources.bands[b]);
    if (reached.Empty()) continue;
    const Box rect{std::max(reached.left - reach.x, 0), firstRow, std::min(reached.right + reach.x, width),
                   endRow};
    bands.push_back({rect, top, bottom});
    cost += rect.Area() + kBandCost;
  }
  return {std::move(bands), cost};
}

}  // namespace

std::vector<LevelSources> SourcesOfLevels(const WorkImage& input, const DefocusField& field,
                                          std::span<const float> levels) {
  const int32_t width = input.width;
  const int32_t bands = (input.height + kSourceBandRows - 1) / kSourceBandRows;
  // Each source band's bounds per level, on the workers; whether the sources are opaque, per band too.
  std::vector<std::vector<Box>> boxes(static_cast<size_t>(bands));
  std::vector<std::vector<char>> opaque(static_cast<size_t>(bands));
  ParallelRows(bands, [&](int32_t band) {
    std::vector<Box> box(levels.size(), kNoBox);
    std::vector<char> allOpaque(levels.size(), 1);
    for (int32_t y = band * kSourceBandRows; y < std::min(input.height, (band + 1) * kSourceBandRows); ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const auto i = static_cast<size_t>(int64_t{y} * width + x);
        const LevelSplit s = SplitBetweenLevels(levels, field.depth[i]);
        const bool isOpaque = input.pixels[i].a == 1.0f;
        for (const int32_t level : {s.lower, s.lower + 1}) {
          if (ShareOfLevel(s, level) > 0.0f) {
            box[static_cast<size_t>(level)].Add(x, y);
            if (!isOpaque) allOpaque[static_cast<size_t>(level)] = 0;
          }
        }
      }
    }
    boxes[static_cast<size_t>(band)] = std::move(box);
    opaque[static_cast<size_t>(band)] = std::move(allOpaque);
  });
  std::vector<LevelSources> sources(levels.size());
  for (size_t l = 0; l < levels.size(); ++l) {
    LevelSources& s = sources[l];
    s.bands.resize(static_cast<size_t>(bands), kNoBox);
    for (size_t b = 0; b < static_cast<size_t>(bands); ++b) {
      s.bands[b] = boxes[b][l];
      s.box.Add(boxes[b][l]);
      s.opaque = s.opaque && opaque[b][l] != 0;
    }
  }
  return sources;
}

std::vector<LevelBand> BandsOfLevel(const LevelSources& sources, const KernelMargins& reach, int32_t width,
                                    int32_t height) {
  const Box& b = sources.box;
  const Box whole{std::max(b.left - reach.x, 0), std::max(b.top - reach.y, 0),
                  std::min(b.right + reach.x, width), std::min(b.bottom + reach.y, height)};
  std::vector<LevelBand> best{{whole, whole.top, whole.bottom}};
  int64_t bestCost = whole.Area() + kBandCost;
  for (const int32_t count : {2, 3, 4, 6, 8, 12, 16, 24, 32}) {
    if ((whole.bottom - whole.top) / count < kThinnestBand) break;
    auto [bands, cost] = Split(sources, reach, whole, width, count);
    if (cost < bestCost) {
      best = std::move(bands);
      bestCost = cost;
    }
  }
  return best;
}

}  // namespace morix
