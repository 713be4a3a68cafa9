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

DefocusMap MapPlanes::View() const {
  DefocusMap map;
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
  planes.radius.resize(stored.size());
  for (size_t i = 0; i < stored.size(); ++i)
    planes.radius[i] = SignedMapRadius(MapValue(stored[i], rule), rule);
  return planes;
}

}  // namespace morix
