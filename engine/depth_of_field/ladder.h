#pragma once

// The ladder of signed radius levels of a render with depth of field, and the split of a source between the
// two levels that bracket it (model.h, steps 2 and 3).

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace morix {

// The rungs' rule, in full-resolution layer pixels: every 1 px up to 8 px (below that a level shows unless
// the levels are about a pixel apart), then each rung 1.12 times the last (levels 0.12 r apart blend
// invisibly), on both sides of the focus. `density` divides the spacing: 2 puts rungs every 0.5 px and
// 1.12^(1/2) apart; benchmarks take 8 for the ladder's converged form.
inline constexpr float kFineRungsUpTo = 8.0f;
inline constexpr double kRungRatio = 1.12;

// The levels of a frame whose signed radii span [nearest, farthest] (nearest <= farthest), ascending: the two
// extremes themselves, and 0 and every rung (of either sign) strictly between them. The rungs are fixed in
// absolute pixels, so a radius that changes from frame to frame (a focus pull, keyed options) never moves a
// level; an extreme passing a rung makes that rung a level exactly where the extreme level was. A frame of
// one radius has one level. `density` at least 1. Throws std::bad_alloc.
std::vector<float> LevelLadder(float nearest, float farthest, float density = 1.0f);

// Where a source of signed radius `r` goes: `upper` of its light to level lower + 1 and the rest to level
// `lower`, linear in r between the two (`upper` 0 when r lies on level `lower`, when there is one level, or
// when r lies outside the ladder on the near side; 1 on the far side). `levels` ascending, not empty. Pure.
struct LevelSplit {
  int32_t lower = 0;
  float upper = 0.0f;
};
LevelSplit SplitBetweenLevels(std::span<const float> levels, float r);

// The share of level `level` of a source split as `split`. Pure.
inline float ShareOfLevel(const LevelSplit& split, int32_t level) {
  if (level == split.lower) return 1.0f - split.upper;
  if (level == split.lower + 1) return split.upper;
  return 0.0f;
}

// ShareOfLevel(SplitBetweenLevels(levels, r), level), to the bit, for a caller that asks level by level: a
// radius outside the two levels around `level` gets none of it, and one between them is split between its
// two bracketing levels without the search. `level` below levels.size(). Pure.
inline float ShareOfLevelAt(std::span<const float> levels, int32_t level, float r) {
  const auto l = static_cast<size_t>(level);
  const size_t n = levels.size();
  if (l > 0 && !(r > levels[l - 1])) return 0.0f;
  if (l + 1 < n && r >= levels[l + 1]) return 0.0f;
  // Now levels[l - 1] < r < levels[l + 1] where they exist (NaN is left only for level 0).
  if (n < 2 || !(r > levels[0])) return l == 0 ? 1.0f : 0.0f;
  if (r >= levels[n - 1]) return l == n - 1 ? 1.0f : 0.0f;
  const size_t lower = r >= levels[l] ? l : l - 1;
  const float low = levels[lower];
  const float high = levels[lower + 1];
  const float upper = std::clamp((r - low) / (high - low), 0.0f, 1.0f);
  return lower == l ? 1.0f - upper : upper;
}

}  // namespace morix
