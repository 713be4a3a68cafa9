#pragma once

// How a depth-of-field map's values become the engine's view of it (engine/defocus_map.h): a signed blur
// radius per pixel, by one rule and built in one place for the command line's --blur-map and --depth-map and
// GEGL's aux pad, so that both render alike.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/defocus_map.h"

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
  // The largest size of m - f or 1 - d / z in front of the focus, in units of `radius`: 1 caps the near blur
  // at the full radius, as the far blur always is; a thin lens, whose near blur grows without bound, gives
  // more (the caller then renders with the settings' radius at the map's largest |r|, MapPlanes::Largest).
  float nearLimit = 1.0f;
};

// What a stored map value stands for: a blur map's m, or 1 - m when inverted; a depth map's z as it is.
float MapValue(float stored, const MapRule& rule);

// The signed blur radius of a pixel of value `value` (MapValue): radius x (m - f) for a blur map, radius x
// (1 - d / z) for a depth map (the thin lens's circle of confusion), each factor clamped to [-nearLimit, 1]:
// negative in front of the focus, positive behind it, and growing with distance. An infinite distance takes
// the full radius; NaN gives NaN (the engine reads it as 0).
float SignedMapRadius(float value, const MapRule& rule);

// The engine's view of a map, owning its plane: the signed radius of every stored value (SignedMapRadius of
// MapValue), row-major width x height, placed at layer point (originX, originY).
struct MapPlanes {
  int32_t width = 0;
  int32_t height = 0;
  int32_t originX = 0;
  int32_t originY = 0;
  std::vector<float> radius;

  DefocusMap View() const;
  // The largest |radius| (NaN counts as 0): the settings' radius a render needs to take every radius whole.
  float Largest() const;
};

// The planes of `stored` (width x height values, row-major) under `rule`. Throws std::bad_alloc.
MapPlanes MakeMapPlanes(std::span<const float> stored, int32_t width, int32_t height, const MapRule& rule,
                        int32_t originX = 0, int32_t originY = 0);

}  // namespace morix
