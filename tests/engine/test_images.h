#pragma once

// Small fixtures for the engine's tests and every other suite that hands the engine host pixels: host
// buffers of any depth, flat and impulse working images, and an abort query that counts its calls.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include "engine/api/image_types.h"
#include "engine/runtime/work_image.h"
#include "engine/transfer/pixel_transfer.h"

namespace morix {

// Lets GoogleTest print working pixels in failure messages.
inline void PrintTo(const RgbaF& p, std::ostream* os) {
  *os << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
}

}  // namespace morix

namespace morix::test {

// An owned host buffer with an ImageView onto it, the one host image of the test suites. Rows may be padded
// to check that rowBytes is honoured. Its channels lie in memory as alpha, red, green, blue.
struct HostImage {
  std::vector<std::byte> bytes;
  ImageView view;

  HostImage(int32_t width, int32_t height, PixelDepth depth, int32_t originX = 0, int32_t originY = 0,
            int32_t rowPadding = 0) {
    const int64_t rowBytes = int64_t{width} * BytesPerPixel(depth) + rowPadding;
    bytes.assign(static_cast<size_t>(rowBytes * height), std::byte{0});
    view = {bytes.data(), width, height, rowBytes, originX, originY, depth};
  }
  // Moving keeps the vector's buffer, so the view stays valid; a copy points its view at its own bytes.
  HostImage(HostImage&&) = default;
  HostImage& operator=(HostImage&&) = default;
  HostImage(const HostImage& other) : bytes(other.bytes), view(other.view) { view.data = bytes.data(); }
  HostImage& operator=(const HostImage& other) {
    if (this != &other) {
      bytes = other.bytes;
      view = other.view;
      view.data = bytes.data();
    }
    return *this;
  }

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

  // Buffer pixel (x, y) from straight colour and alpha, premultiplied and stored as they are: floats without
  // the engine's clamps (so a fixture may hold what a host could hand over), integers rounded to the nearest
  // step of [0, 1] (16-bit full scale 32768).
  void SetStraight(int32_t x, int32_t y, float r, float g, float b, float a) {
    const float channels[4] = {a, r * a, g * a, b * a};
    std::byte* p = bytes.data() + Offset(x, y);
    for (int c = 0; c < 4; ++c) {
      const float v = channels[c];
      if (view.depth == PixelDepth::Float32) {
        std::memcpy(p + 4 * c, &v, 4);
      } else if (view.depth == PixelDepth::Bits16) {
        const auto q = static_cast<uint16_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 32768.0f));
        std::memcpy(p + 2 * c, &q, 2);
      } else {
        p[c] = static_cast<std::byte>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
      }
    }
  }
  // A float buffer's every channel set to `v`, and its channels in memory order, row after row.
  void FillFloats(float v) {
    for (int32_t y = 0; y < view.height; ++y) {
      for (int32_t x = 0; x < 4 * view.width; ++x) std::memcpy(bytes.data() + Offset(0, y) + 4 * x, &v, 4);
    }
  }
  std::vector<float> Floats() const {
    std::vector<float> out(static_cast<size_t>(view.width) * view.height * 4);
    for (int32_t y = 0; y < view.height; ++y) {
      std::memcpy(out.data() + static_cast<size_t>(y) * view.width * 4, bytes.data() + Offset(0, y),
                  static_cast<size_t>(view.width) * 16);
    }
    return out;
  }
  // Channel `c` (0 alpha, 1 red, 2 green, 3 blue) of buffer pixel (x, y) as stored, in units of full scale.
  float Channel(int32_t x, int32_t y, int c) const {
    const std::byte* p = bytes.data() + Offset(x, y);
    if (view.depth == PixelDepth::Float32) {
      float v;
      std::memcpy(&v, p + 4 * c, 4);
      return v;
    }
    if (view.depth == PixelDepth::Bits16) {
      uint16_t q;
      std::memcpy(&q, p + 2 * c, 2);
      return static_cast<float>(q) / 32768.0f;
    }
    return static_cast<float>(std::to_integer<uint8_t>(p[c])) / 255.0f;
  }

 private:
  size_t Offset(int32_t x, int32_t y) const {
    return static_cast<size_t>(y * view.rowBytes + int64_t{x} * BytesPerPixel(view.depth));
  }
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
