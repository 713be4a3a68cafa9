// The benchmarks' input: a 1920 x 1080 layer of soft gradients and small bright spots in a host buffer, and
// host buffers placed anywhere in layer coordinates. Shared so that every benchmark renders the same pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/api/image_types.h"
#include "engine/transfer/pixel_transfer.h"

namespace morix {

inline constexpr int32_t kLayerWidth = 1920;
inline constexpr int32_t kLayerHeight = 1080;

// A host pixel buffer and the view that places it in layer coordinates.
struct HostBuffer {
  std::vector<std::byte> bytes;
  ImageView view;
};

// A zeroed buffer of `depth` covering `rect`, rows packed.
inline HostBuffer MakeBuffer(const IntRect& rect, PixelDepth depth) {
  HostBuffer buffer;
  const int32_t width = rect.right - rect.left;
  const int32_t height = rect.bottom - rect.top;
  const int64_t rowBytes = int64_t{width} * BytesPerPixel(depth);
  buffer.bytes.assign(static_cast<size_t>(rowBytes * height), std::byte{0});
  buffer.view = {buffer.bytes.data(), width, height, rowBytes, rect.left, rect.top, depth};
  return buffer;
}

// A layer of `width` x `height` with soft gradients and a sprinkling of small bright spots, so the boost and
// the highlight mask have something to work on; the gradients span the layer whatever its size.
inline HostBuffer MakeLayer(PixelDepth depth, int32_t width = kLayerWidth, int32_t height = kLayerHeight) {
  HostBuffer layer = MakeBuffer({0, 0, width, height}, depth);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const float u = static_cast<float>(x) / static_cast<float>(width);
      const float v = static_cast<float>(y) / static_cast<float>(height);
      const bool spot = (x % 97 < 3) && (y % 89 < 3);
      const float level = spot ? 1.0f : 0.15f + 0.5f * u * v;
      WritePixel(layer.view, x, y, {level, 0.3f + 0.4f * v, spot ? 0.9f : 0.2f + 0.3f * u, 1.0f});
    }
  }
  return layer;
}

}  // namespace morix
