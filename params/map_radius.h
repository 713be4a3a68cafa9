#pragma once

// How a depth-of-field map's values become the engine's radius and depth planes (engine/defocus_map.h): one
// rule for the command line's --blur-map and --depth-map and GEGL's aux pad, so that both render alike.

#include <cstddef>
#include <span>

namespace morix {

enum class MapKind {
  Blur,   // a value m per pixel, larger farther
  Depth,  // a distance z per pixel, above 0
};

struct MapRule {
  MapKind kind = MapKind::Blur;
  float radius = 0.0f;  // the render's full radius (BokehSettings::radius)
  // A blur map's value in focus (compared with the value after the inversion), or a depth map's distance in
  // focus (above 0).
  float focus = 0.0f;
  bool invert = false;  // a blur map reads 1 - m
};

// What a stored map value stands for: a blur map's m, or 1 - m when inverted; a depth map's z as it is. This
// is also the pixel's depth order.
float MapValue(float stored, const MapRule& rule);

// The blur radius of a pixel of value `value` (MapValue): radius x min(1, |m - f|) for a blur map, radius x
// min(1, |1 - d / z|) for a depth map, the thin lens's circle of confusion capped at the full radius. An
// infinite distance takes the full radius.
float MapRadius(float value, const MapRule& rule);

// Both planes for `stored` values: radius[i] = MapRadius(MapValue(stored[i])) and depth[i] =
// MapValue(stored[i]). The spans are of one size.
void FillDefocusPlanes(std::span<const float> stored, const MapRule& rule, std::span<float> radius,
                       std::span<float> depth);

}  // namespace morix
