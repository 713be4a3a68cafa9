/*
 * Gathers the fill from behind for one output pixel by handing the shared kernel walk a deposit
 * that reads the packed sources.
 */
#include "engine/depth_of_field/ideal/fast_fill.h"

#include "engine/depth_of_field/fill_walk.h"

namespace morix {
namespace {

void Deposit(GroupSums& g, int c, float weight, const float* v, float share, bool masked) {
  g.c[c] = g.c[c] + weight * v[DefocusSources::kColour + c];
  g.w[c] = g.w[c] + weight * v[DefocusSources::kWeight + c];
  g.a[c] = g.a[c] + weight * v[DefocusSources::kAlpha];
  g.t[c] = g.t[c] + weight;
  // Unmasked sources are packed without highlight values, so this read would leave the pixel's own
  // floats.
  if (masked) g.h[c] = g.h[c] + weight * v[DefocusSources::kHighlight + c];
  // Green alone counts, so dividing by t[1] gives the mean share.
  if (c == 1) g.radius = g.radius + weight * share;
}

}  // namespace

GroupSums FillFromBehindSources(const DefocusSources& sources, const DefocusField& field,
                                const MorixConstants& k, int32_t x, int32_t y) {
  return FillFromBehindWalk(field, k, x, y, [&](GroupSums& g, int c, float weight, int64_t i, float share) {
    Deposit(g, c, weight, sources.At(i), share, sources.masked);
  });
}

}  // namespace morix
