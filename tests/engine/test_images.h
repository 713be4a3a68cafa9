#pragma once

// Small fixtures for the engine's tests: host buffers of any depth, flat and impulse working images, and an
// abort query that counts its calls.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include "engine/image_types.h"
#include "engine/pixel_transfer.h"
#include "engine/work_image.h"

namespace morix {

// Lets GoogleTest print working pixels in failure messages.
inline void PrintTo(const RgbaF& p, std::ostream* os) {
  *os << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
}

}  // namespace morix

namespace morix::test {

// An owned host buffer with an ImageView onto it. Rows may be padded to check that rowBytes is honoured.
struct HostImage {
  std::vector<std::byte> bytes;
  ImageView view;

  HostImage(int32_t width, int32_t height, PixelDepth depth, int32_t originX = 0, int32_t originY = 0,
            int32_t rowPadding = 0) {
    const int64_t rowBytes = int64_t{width} * BytesPerPixel(depth) + rowPadding;
    bytes.assign(static_cast<size_t>(rowBytes * height), std::byte{0});
    view = {bytes.data(), width, height, rowBytes, originX, originY, depth};
  }
  // Moving keeps the vector's buffer, so the view stays valid; a copy would point into the original.
  HostImage(HostImage&&) = default;
  HostImage(const HostImage&) = delete;
  HostImage& operator=(const HostImage&) = delete;

  // Buffer pixel (i, j), through the engine's own write (so values are quantised as the engine does).
  void Set(int32_t i, int32_t j, const RgbaF& p) { WritePixel(view, i, j, p); }
  RgbaF Get(int32_t i, int32_t j) const {
    return ReadPixel(view, int64_t{view.originX} + i, int64_t{view.originY} + j);
  }
  void Fill(const RgbaF& p) {
    for (int32_t j = 0; j < view.height; ++j)
      for (int32_t i = 0; i < view.width; ++i) Set(i, j, p);
  }
  void FillBytes(uint8_t value) { std::memset(bytes.data(), value, bytes.size()); }
};

inline WorkImage MakeFlat(int32_t width, int32_t height, const RgbaF& p) {
  WorkImage image(width, height);
  for (RgbaF& q : image.pixels) q = p;
  return image;
}

inline WorkImage MakeImpulse(int32_t width, int32_t height, int32_t x, int32_t y, const RgbaF& p) {
  WorkImage image(width, height);
  image.At(x, y) = p;
  return image;
}

// Deterministic pseudo-random pixels: premultiplied colour in [0, alpha * maxValue], alpha in [0.2, 1].
inline WorkImage MakeNoise(int32_t width, int32_t height, uint32_t seed, float maxValue = 1.0f) {
  WorkImage image(width, height);
  uint32_t state = seed;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.0f;
  };
  for (RgbaF& p : image.pixels) {
    p.a = 0.2f + 0.8f * next();
    p.r = next() * maxValue * p.a;
    p.g = next() * maxValue * p.a;
    p.b = next() * maxValue * p.a;
  }
  return image;
}

// An abort query that answers true from its `stopAt`-th call on (1-based; 0 never) and counts its calls.
struct CountingAbort {
  int stopAt = 0;
  int calls = 0;

  static bool Query(void* data) {
    auto* self = static_cast<CountingAbort*>(data);
    ++self->calls;
    return self->stopAt != 0 && self->calls >= self->stopAt;
  }
  void Attach(SourceFrame& frame) {
    frame.abortCheck = &CountingAbort::Query;
    frame.abortData = this;
  }
};

}  // namespace morix::test
