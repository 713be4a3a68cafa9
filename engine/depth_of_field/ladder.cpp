/*
 * Builds the ascending list of signed radius levels for a frame, and finds the pair of levels a
 * radius falls between with the share of the upper one. The split searches by bisection and
 * divides by the gap between neighbours, so it needs the levels sorted and distinct.
 */
#include "engine/depth_of_field/ladder.h"

#include <algorithm>
#include <cmath>

namespace morix {
namespace {

// The largest radius a kernel takes: no rung lies beyond it.
constexpr double kLargestRung = 900.0;

}  // namespace

std::vector<float> LevelLadder(float nearest, float farthest, float density) {
  const double d = std::max(1.0, static_cast<double>(density));
  std::vector<float> levels{nearest};
  auto take = [&](double rung) {
    for (const double v : {-rung, rung}) {
      const auto level = static_cast<float>(v);
      // Compared after rounding to float and strictly, so a rung equal to an extreme is not listed
      // twice.
      if (level > nearest && level < farthest) levels.push_back(level);
    }
  };
  if (0.0f > nearest && 0.0f < farthest) levels.push_back(0.0f);
  const auto fine = static_cast<int64_t>(std::llround(kFineRungsUpTo * d));
  for (int64_t n = 1; n <= fine; ++n) take(static_cast<double>(n) / d);
  const double ratio = std::pow(kRungRatio, 1.0 / d);
  // Starts one ratio past 8 because the fine loop has already taken 8 itself.
  for (double rung = kFineRungsUpTo * ratio; rung < kLargestRung; rung *= ratio) take(rung);
  if (farthest > nearest) levels.push_back(farthest);
  std::sort(levels.begin(), levels.end());
  return levels;
}

LevelSplit SplitBetweenLevels(std::span<const float> levels, float r) {
  const auto n = static_cast<int32_t>(levels.size());
  // Written as a negation so that NaN also lands whole on level 0.
  if (n < 2 || !(r > levels[0])) return {0, 0.0f};
  // The last level is given as the full upper share of the pair below it, which keeps lower + 1 a
  // valid index.
  if (r >= levels[static_cast<size_t>(n - 1)]) return {n - 2, 1.0f};
  // The last level at or below r: r lies in [levels[lower], levels[lower + 1]).
  const auto above = std::upper_bound(levels.begin(), levels.end(), r);
  const auto lower = static_cast<int32_t>(above - levels.begin()) - 1;
  const float low = levels[static_cast<size_t>(lower)];
  const float high = levels[static_cast<size_t>(lower + 1)];
  return {lower, std::clamp((r - low) / (high - low), 0.0f, 1.0f)};
}

}  // namespace morix
