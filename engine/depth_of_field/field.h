#pragma once

// The working image's depth-of-field field, made from the map view (engine/api/defocus_map.h): each working
// pixel's signed radius, and its size as a share of the full radius.

#include <cstdint>
#include <vector>

#include "engine/api/defocus_map.h"
#include "engine/api/layer_rect.h"
#include "engine/api/render_settings.h"

namespace morix {

// A render's per-pixel blur, on the working image: each pixel's share u of the full radius (in [0, 1]) and
// its depth, which is its signed radius in full-resolution layer pixels (larger lies farther). Both planes
// are row-major, width x height.
struct DefocusField {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<float> scale;
  std::vector<float> depth;

  int64_t Index(int32_t x, int32_t y) const { return static_cast<int64_t>(y) * width + x; }
};

// Throws std::invalid_argument when `map` has a radius plane but no pixels or a stride below its width.
void CheckDefocusMap(const DefocusMap& map);

// The largest |radius| of `map` as it is read: clamped to [0, settings' radius], NaN as 0.
float LargestMapRadius(const DefocusMap& map, const BokehSettings& settings);

// The nearest and farthest signed radius of the field BuildDefocusField makes for `workRect`, from the map
// directly (the map pixels the working image takes, clamped as the field clamps them). Pure.
struct SignedRange {
  float nearest = 0.0f;
  float farthest = 0.0f;
};
SignedRange MapRangeOver(const DefocusMap& map, const LayerRect& workRect, const BokehSettings& settings);

// The field of the working image at `workRect`, `width` x `height`: each working pixel takes the map pixel at
// its layer point, or the nearest one outside the map; its share is that radius's size clamped to [0, r] over
// r, where r is the kernel's radius (the settings' radius, at most 900, above 0), and its depth the signed
// radius clamped to [-r, r] (NaN as 0), which orders the pixels by distance. Throws std::bad_alloc or the row
// runner's thread-start error.
DefocusField BuildDefocusField(const DefocusMap& map, const LayerRect& workRect, int32_t width,
                               int32_t height, const BokehSettings& settings);

}  // namespace morix
