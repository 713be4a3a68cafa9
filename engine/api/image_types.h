#pragma once

#include <cstddef>
#include <cstdint>

namespace morix {

// Channel format of a host pixel buffer. In all three the channels lie in memory as alpha, red, green, blue.
enum class PixelDepth : int32_t {
  Bits8 = 0,    // four unsigned bytes, full scale 255
  Bits16 = 1,   // four unsigned 16-bit words, full scale 32768
  Float32 = 2,  // four floats, full scale 1.0
};

// Bytes of one pixel (four channels) at `depth`.
constexpr int32_t BytesPerPixel(PixelDepth depth) {
  return depth == PixelDepth::Bits8 ? 4 : depth == PixelDepth::Bits16 ? 8 : 16;
}

// A non-owning view of a host pixel buffer placed in layer coordinates: buffer pixel (i, j) shows layer
// point (originX + i, originY + j). `data` may be null, meaning an absent buffer.
struct ImageView {
  std::byte* data = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int64_t rowBytes = 0;  // may be negative for bottom-up buffers
  int32_t originX = 0;
  int32_t originY = 0;
  PixelDepth depth = PixelDepth::Bits8;
};

// A rectangle in layer coordinates; right and bottom are exclusive.
struct IntRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  bool Empty() const { return right - left < 1 || bottom - top < 1; }
  friend bool operator==(const IntRect&, const IntRect&) = default;
};

// The host's stop query: true asks the render to stop.
using AbortCheckFn = bool (*)(void* abortData);

// What the engine knows about the frame besides its pixels.
struct SourceFrame {
  int32_t frameWidth = 0;   // full-resolution pixels
  int32_t frameHeight = 0;  // full-resolution pixels
  double scaleX = 1.0;      // downsample factor of this render
  double scaleY = 1.0;
  double pixelAspect = 1.0;  // pixel width over pixel height
  AbortCheckFn abortCheck = nullptr;
  void* abortData = nullptr;
  IntRect sourceRect{};  // empty means the whole frame
  // The most threads this render's row passes use, the calling thread counted; 0 or more than the row
  // runner's own limit leave that limit. For callers that run several renders side by side on one machine.
  int32_t maxThreads = 0;
};

// True when the host asked to stop. Only ever called on the rendering thread.
inline bool AbortRequested(const SourceFrame& frame) {
  return frame.abortCheck != nullptr && frame.abortCheck(frame.abortData);
}

// One working pixel; colour is premultiplied by alpha.
struct RgbaF {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 0.0f;
  friend bool operator==(const RgbaF&, const RgbaF&) = default;
};
static_assert(sizeof(RgbaF) == 16);

}  // namespace morix
