#pragma once

// The "Depth Map" layer as the engine's view of a map: its pixels read as stored values, one channel of
// them, stretched over the input's frame when the layer has another size, and turned into a signed radius
// per pixel by the map's rule (params/map_radius.h), as the command line turns a map file.

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/api/image_types.h"
#include "host/api/host_api.h"
#include "host/read_settings.h"
#include "params/map_radius.h"

namespace morix {

// The map layer's pixels: a host buffer of `depth` whose column 0 and row 0 lie at layer point
// (originX, originY), and the size of the layer's frame at the render's resolution.
struct MapLayerPixels {
  const PF_EffectWorld* world = nullptr;
  int32_t originX = 0;
  int32_t originY = 0;
  PixelDepth depth = PixelDepth::Bits8;
  int32_t frameWidth = 0;
  int32_t frameHeight = 0;
};

// The stored value of `settings.channel` over the layer's frame, row-major: 8-bit 0..255 and 16-bit
// 0..32768 as 0..1, float as it is, colour not divided by alpha (a pixel of alpha 0 keeps its value);
// luminance is 0.2126 R + 0.7152 G + 0.0722 B. Frame pixels beyond the buffer take its nearest pixel.
// Empty when the layer has no pixels (no layer chosen, a null buffer, a frame or buffer of no area).
std::vector<float> StoredMapValues(const MapLayerPixels& layer, int32_t channel);

// The map for a render of full radius `radius` (BokehSettings::radius) over an input frame of `inputWidth`
// x `inputHeight` pixels at the render's resolution, placed at layer point (0, 0): the layer's values,
// resampled bilinearly (params/map_resample.h) when its frame has another size, by the map's rule with the
// settings' focus or, under "Focus At", the map's value at the focus point (a point beyond the frame takes
// its nearest pixel). Nothing when the layer has no pixels: the render is the uniform one.
std::optional<MapPlanes> DefocusOfLayer(const MapLayerPixels& layer, const MapSettings& settings,
                                        float radius, int32_t inputWidth, int32_t inputHeight);

}  // namespace morix
