#pragma once

// How a depth-of-field map's values become the engine's view of it (engine/api/defocus_map.h): a signed blur
// radius per pixel, by one rule and built in one place for the command line's --blur-map and --depth-map and
// GEGL's aux pad, so that both render alike.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/api/defocus_map.h"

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

// A camera's lens, for a depth map: the blur of a thin lens focused at the map's focus distance.
struct ThinLens {
  double focalLength = 50.0;  // millimetres
  double fStop = 2.8;
  double sensorWidth = 36.0;  // millimetres, spanned by the image's width
  double depthUnit = 1.0;     // one unit of the map's distances in metres
  friend bool operator==(const ThinLens&, const ThinLens&) = default;
};

// The largest radius the lens gives, in pixels.
inline constexpr float kLensRadiusLimit = 500.0f;

// The far radius of `lens` focused at `focus` (in the map's units) on an image `imageWidth` full-resolution
// pixels wide: the radius at an infinite distance, half the circle of confusion (f / N) x f / (d - f) on the
// sensor, in pixels of the sensor's width. A pixel at distance z then blurs by the far radius x |1 - d / z|
// (SignedMapRadius). NaN when the lens cannot focus there (d not beyond f). Pure.
double LensFarRadius(const ThinLens& lens, double focus, double imageWidth);

// The rule of a depth map seen through `lens`: its far radius as the radius, the near blur let grow up to
// kLensRadiusLimit pixels. Pure.
MapRule LensRule(const ThinLens& lens, float focus, double imageWidth);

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
