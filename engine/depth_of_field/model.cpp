/*
 * Finds a frame's levels from the smallest and largest signed radius of its field, and builds a
 * level's kernel record from the render's settings with only the radius replaced.
 */
#include "engine/depth_of_field/model.h"

#include <algorithm>
#include <cmath>

#include "engine/depth_of_field/ladder.h"
#include "engine/kernel/bokeh_kernel.h"

namespace morix {

std::vector<float> FrameLevels(const DefocusField& field, float density) {
  float nearest = 0.0f;
  float farthest = 0.0f;
  // An empty field keeps both extremes at 0 and so gives the single level 0.
  if (!field.depth.empty()) {
    const auto [low, high] = std::minmax_element(field.depth.begin(), field.depth.end());
    nearest = *low;
    farthest = *high;
  }
  return LevelLadder(nearest, farthest, density);
}

MorixConstants LevelKernel(const BokehSettings& settings, const SourceFrame& frame, float radius,
                           int32_t width, int32_t height) {
  BokehSettings level = settings;
  level.radius = std::fabs(radius);
  return BuildMorixConstants(width, height, level, frame);
}

}  // namespace morix
