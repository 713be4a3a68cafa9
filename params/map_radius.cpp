#include "params/map_radius.h"

#include <algorithm>
#include <cmath>

namespace morix {

float MapValue(float stored, const MapRule& rule) {
  return rule.kind == MapKind::Blur && rule.invert ? 1.0f - stored : stored;
}

float MapRadius(float value, const MapRule& rule) {
  const float away = rule.kind == MapKind::Blur ? value - rule.focus : 1.0f - rule.focus / value;
  return rule.radius * std::min(1.0f, std::fabs(away));
}

void FillDefocusPlanes(std::span<const float> stored, const MapRule& rule, std::span<float> radius,
                       std::span<float> depth) {
  for (size_t i = 0; i < stored.size(); ++i) {
    const float value = MapValue(stored[i], rule);
    radius[i] = MapRadius(value, rule);
    depth[i] = value;
  }
}

}  // namespace morix
