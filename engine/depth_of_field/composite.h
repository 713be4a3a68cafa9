#pragma once

// The composite of the levels and the fill (model.h, steps 5 and 6), per pixel: shared by the reference and
// the fast form, so that both end in the same arithmetic.

#include <algorithm>
#include <cmath>

#include "engine/api/image_types.h"

namespace morix {

// What the levels composited so far left at one pixel, per channel (red, green, blue, alpha): premultiplied
// colour and alpha, the coverage accumulated (at most 1), and the bare share coverage taken with it.
struct LayerSums {
  float colour[4] = {};
  float covered[4] = {};
  float bare[4] = {};
};

// A coverage, bare coverage or normalisation this close to 1 counts as 1: a level's coverage of 1 may come
// out a rounding step below it, which must not let a glimpse of the bright light behind an opaque subject
// through.
inline constexpr float kNormalSlack = 1e-6f;

// Adds one level's pixel behind the levels composited so far (nearer first). `coverage` holds the level's
// coverage of red, green, blue and alpha (GatherCoverages), `bare` its bare share coverage of red, green,
// blue and alpha (the largest of the three, taken before the smoothing blur as alpha's coverage is). Channel
// by channel, the level fills as much of its coverage as the nearer levels left uncovered, and its bare
// coverage goes with the part taken; a level the nearer ones leave room for is added whole, so a lone level
// is its own render to the bit.
inline void CompositeLevel(LayerSums& s, const RgbaF& level, const RgbaF& coverage, const RgbaF& bare) {
  const float value[4] = {level.r, level.g, level.b, level.a};
  const float covers[4] = {coverage.r, coverage.g, coverage.b, coverage.a};
  const float bares[4] = {bare.r, bare.g, bare.b, bare.a};
  for (int ch = 0; ch < 4; ++ch) {
    const float alpha = covers[ch];
    const float room = std::max(1.0f - s.covered[ch], 0.0f);
    const float part = !(alpha > room) ? 1.0f : room / alpha;
    s.colour[ch] = s.colour[ch] + value[ch] * part;
    const float covered = s.covered[ch] + alpha * part;
    s.covered[ch] = covered >= 1.0f - kNormalSlack ? 1.0f : covered;
    s.bare[ch] = s.bare[ch] + bares[ch] * part;
  }
}

// The fill's thresholds: a channel's hole (1 - its bare coverage) below kFillFrom is left to the
// normalisation; the fill from behind grows linearly to its whole weight at kFillFrom + kFillRamp, so
// nothing jumps.
inline constexpr float kFillFrom = 0.01f;
inline constexpr float kFillRamp = 0.01f;
// The hole of channel `ch` at a pixel: the part of its footprint that no level's sources cover.
inline float HoleOf(const LayerSums& s, int ch) {
  return std::max(1.0f - s.bare[ch], 0.0f);
}

// Whether any channel's hole calls for the fill from behind.
inline bool NeedsFill(const LayerSums& s) {
  for (int ch = 0; ch < 4; ++ch) {
    if (HoleOf(s, ch) > kFillFrom) return true;
  }
  return false;
}

// The weight of the fill from behind for a hole of `hole`, of which `behind` (the share of the pixel's own
// footprint that lies behind it) can be filled from what is there.
inline float FillWeight(float hole, float behind) {
  const float ramp = std::clamp((hole - kFillFrom) / kFillRamp, 0.0f, 1.0f);
  return std::min(hole, behind) * ramp;
}

// The pixel: `fill` (a normalised pixel of what lies behind, or transparent black) added channel by channel
// behind the levels with the weights `weight`; then each channel normalised by the bare coverage it took (or
// its coverage, where that is larger): where the levels' sources fall short of the footprint, what is there
// stands for the whole of it, and where neighbouring levels' blurs overlap, the overlap counts once.
inline RgbaF FinishLayers(const LayerSums& s, const RgbaF& fill, const float weight[4]) {
  const float extra[4] = {fill.r, fill.g, fill.b, fill.a};
  float out[4];
  for (int ch = 0; ch < 4; ++ch) {
    float value = s.colour[ch];
    float bare = s.bare[ch];
    if (weight[ch] > 0.0f) {
      value = value + extra[ch] * weight[ch];
      bare = bare + weight[ch];
    }
    const float scale = std::max(bare, s.covered[ch]);
    out[ch] = std::fabs(scale - 1.0f) <= kNormalSlack || !(scale > 0.0f) ? value : value / scale;
  }
  return {out[0], out[1], out[2], std::min(out[3], 1.0f)};
}

}  // namespace morix
