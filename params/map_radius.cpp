/*
 * Turns stored depth-of-field map values into signed blur radii. LensRule derives a depth map's
 * rule from a camera's lens; MakeMapPlanes passes each value through MapValue, then
 * SignedMapRadius, into a plane it owns, which View lends out and Largest measures.
 */
#include "params/map_radius.h"

#include <algorithm>
#include <cmath>

namespace morix {

float MapValue(float stored, const MapRule& rule) {
  return rule.kind == MapKind::Blur && rule.invert ? 1.0f - stored : stored;
}

float SignedMapRadius(float value, const MapRule& rule) {
  const float away = rule.kind == MapKind::Blur ? value - rule.focus : 1.0f - rule.focus / value;
  if (!(away == away)) return away;
  return rule.radius * std::clamp(away, -rule.nearLimit, 1.0f);
}

double LensFarRadius(const ThinLens& lens, double focus, double imageWidth) {
  const double f = lens.focalLength;
  const double d = focus * lens.depthUnit * 1000.0;  // millimetres, as the focal length
  // Written negated so that a NaN distance is turned away too.
  if (!(d > f)) return std::nan("");
  const double diameter = (f / lens.fStop) * f / (d - f);  // on the sensor, millimetres
  return 0.5 * diameter * imageWidth / lens.sensorWidth;
}

MapRule LensRule(const ThinLens& lens, float focus, double imageWidth) {
  MapRule rule;
  rule.kind = MapKind::Depth;
  rule.focus = focus;
  rule.radius = static_cast<float>(LensFarRadius(lens, focus, imageWidth));
  // The limit is in units of the radius: 20 pixels give 500 / 20 = 25. A NaN or zero radius fails
  // the test and keeps 1.
  rule.nearLimit = rule.radius > 0.0f ? kLensRadiusLimit / rule.radius : 1.0f;
  return rule;
}

DefocusMap MapPlanes::View() const {
  DefocusMap map;
  // A pointer into the vector, so the planes must outlive the view and not be resized.
  map.radius = radius.data();
  map.width = width;
  map.height = height;
  map.stride = width;
  map.originX = originX;
  map.originY = originY;
  return map;
}

float MapPlanes::Largest() const {
  float largest = 0.0f;
  for (const float r : radius) {
    const float size = std::fabs(r);
    if (size > largest) largest = size;
  }
  return largest;
}

MapPlanes MakeMapPlanes(std::span<const float> stored, int32_t width, int32_t height, const MapRule& rule,
                        int32_t originX, int32_t originY) {
  MapPlanes planes;
  planes.width = width;
  planes.height = height;
  planes.originX = originX;
  planes.originY = originY;
  // Sized by `stored`, not by width x height, so the caller must make them agree.
  planes.radius.resize(stored.size());
  for (size_t i = 0; i < stored.size(); ++i)
    planes.radius[i] = SignedMapRadius(MapValue(stored[i], rule), rule);
  return planes;
}

}  // namespace morix
