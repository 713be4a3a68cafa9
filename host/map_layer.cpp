/*
 * Turns a host layer into the per-pixel radius planes the engine reads. One channel is first read
 * over the layer's whole frame, then resampled to the input's size, and only then is the focus
 * looked up and the map's rule applied, so the focus point and the planes share the input's pixel
 * grid.
 */
#include "host/map_layer.h"

#include <algorithm>
#include <cstring>

#include "params/map_radius.h"
#include "params/map_resample.h"

namespace morix {
namespace {

// Channel `c` (0 alpha, 1 red, 2 green, 3 blue) of the pixel at `p`, as a stored value.
float Channel(const std::byte* p, PixelDepth depth, int c) {
  switch (depth) {
    case PixelDepth::Bits8:
      return static_cast<float>(std::to_integer<uint8_t>(p[c])) / 255.0f;
    case PixelDepth::Bits16: {
      uint16_t v = 0;
      // Copied bytewise, so the row needs no 2-byte alignment. Full scale is 32768, not 65535: a
      // stored 16384 gives 0.5.
      std::memcpy(&v, p + 2 * c, sizeof v);
      return static_cast<float>(v) / 32768.0f;
    }
    case PixelDepth::Float32: {
      float v = 0.0f;
      std::memcpy(&v, p + 4 * c, sizeof v);
      return v;
    }
  }
  return 0.0f;
}

}  // namespace

// Any channel outside 1 to 4 is read as luminance.
std::vector<float> StoredMapValues(const MapLayerPixels& layer, int32_t channel) {
  const PF_EffectWorld* world = layer.world;
  if (world == nullptr || world->data == nullptr || world->width < 1 || world->height < 1 ||
      layer.frameWidth < 1 || layer.frameHeight < 1) {
    return {};
  }
  const auto* base = reinterpret_cast<const std::byte*>(world->data);
  const int32_t bytes = BytesPerPixel(layer.depth);
  std::vector<float> values(static_cast<size_t>(layer.frameWidth) * static_cast<size_t>(layer.frameHeight));
  for (int32_t y = 0; y < layer.frameHeight; ++y) {
    // With originY 10 and a buffer 50 rows high, frame row 5 gives -5 and reads row 0, while frame
    // row 70 gives 60 and reads row 49.
    const int32_t row = std::clamp(y - layer.originY, 0, world->height - 1);
    // Rows are stepped by rowbytes, which may exceed width times pixel size; the 64-bit product
    // keeps large buffers from overflowing.
    const std::byte* line = base + static_cast<int64_t>(row) * static_cast<int64_t>(world->rowbytes);
    for (int32_t x = 0; x < layer.frameWidth; ++x) {
      const std::byte* p =
          line + static_cast<int64_t>(std::clamp(x - layer.originX, 0, world->width - 1)) * bytes;
      // The host's channels are alpha, red, green, blue; the choice's are luminance, red, green, blue, alpha.
      const float v = channel >= 1 && channel <= 3 ? Channel(p, layer.depth, channel)
                      : channel == 4
                          ? Channel(p, layer.depth, 0)
                          : 0.2126f * Channel(p, layer.depth, 1) + 0.7152f * Channel(p, layer.depth, 2) +
                                0.0722f * Channel(p, layer.depth, 3);
      values[static_cast<size_t>(y) * static_cast<size_t>(layer.frameWidth) + static_cast<size_t>(x)] = v;
    }
  }
  return values;
}

std::optional<MapPlanes> DefocusOfLayer(const MapLayerPixels& layer, const MapSettings& settings,
                                        float radius, int32_t inputWidth, int32_t inputHeight) {
  std::vector<float> stored = StoredMapValues(layer, settings.channel);
  if (stored.empty() || inputWidth < 1 || inputHeight < 1) return std::nullopt;
  // From here on stored is inputWidth x inputHeight, and the indexing below relies on it.
  stored = ResampleBilinear(stored, layer.frameWidth, layer.frameHeight, inputWidth, inputHeight);

  MapRule rule;
  rule.kind = settings.kind;
  rule.radius = radius;
  rule.invert = settings.invert;
  rule.focus = settings.focus;
  if (settings.focusAt) {
    const int32_t x = std::clamp(settings.point.x, 0, inputWidth - 1);
    const int32_t y = std::clamp(settings.point.y, 0, inputHeight - 1);
    // The rule's kind and inversion are set before this call because MapValue receives the rule.
    // In an input 100 pixels wide, the point (3, 2) reads element 203.
    rule.focus = MapValue(
        stored[static_cast<size_t>(y) * static_cast<size_t>(inputWidth) + static_cast<size_t>(x)], rule);
  }
  return MakeMapPlanes(stored, inputWidth, inputHeight, rule);
}

}  // namespace morix
