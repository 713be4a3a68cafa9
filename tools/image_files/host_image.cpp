#include "tools/image_files/host_image.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace morix {
namespace {

template <class T>
T Quantise(float v, float fullScale) {
  if constexpr (std::is_same_v<T, float>) {
    return v;  // float buffers carry any value; the engine itself makes them finite
  } else {
    const float unit = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;  // also maps NaN to 0
    return static_cast<T>(unit * fullScale + 0.5f);
  }
}

template <class T>
void StoreChannels(HostImage& image, std::span<const float> rgba, float fullScale) {
  std::byte* out = image.bytes.data();
  for (size_t p = 0; p * 4 < rgba.size(); ++p) {
    const float* in = &rgba[p * 4];
    const T argb[4] = {Quantise<T>(in[3], fullScale), Quantise<T>(in[0], fullScale),
                       Quantise<T>(in[1], fullScale), Quantise<T>(in[2], fullScale)};
    std::memcpy(out + p * sizeof argb, argb, sizeof argb);
  }
}

// Divides rather than multiplying by a reciprocal, so that an 8-bit value comes back as the float nearest to
// value / 255, which the writer maps back to the same byte.
template <class T>
void LoadChannels(const HostImage& image, std::vector<float>& rgba, float fullScale) {
  const std::byte* in = image.bytes.data();
  for (size_t p = 0; p * 4 < rgba.size(); ++p) {
    T argb[4];
    std::memcpy(argb, in + p * sizeof argb, sizeof argb);
    rgba[p * 4 + 0] = static_cast<float>(argb[1]) / fullScale;
    rgba[p * 4 + 1] = static_cast<float>(argb[2]) / fullScale;
    rgba[p * 4 + 2] = static_cast<float>(argb[3]) / fullScale;
    rgba[p * 4 + 3] = static_cast<float>(argb[0]) / fullScale;
  }
}

size_t PixelCount(const HostImage& image) {
  return size_t(image.Width()) * size_t(image.Height());
}

}  // namespace

HostImage MakeHostImage(const IntRect& rect, PixelDepth depth) {
  HostImage image{rect, depth, {}};
  image.bytes.resize(PixelCount(image) * size_t(BytesPerPixel(depth)));
  return image;
}

void ReshapeHostImage(HostImage& image, const IntRect& rect, PixelDepth depth) {
  image.rect = rect;
  image.depth = depth;
  const size_t size = PixelCount(image) * size_t(BytesPerPixel(depth));
  if (size > image.bytes.capacity()) {
    // Growing in place would copy the old pixels, which nobody wants, while both allocations are held.
    image.bytes = {};
  }
  image.bytes.resize(size);
}

ImageView ViewOf(HostImage& image) {
  return {image.bytes.data(), image.Width(),  image.Height(), image.RowBytes(),
          image.rect.left,    image.rect.top, image.depth};
}

void StoreRgba(HostImage& image, std::span<const float> rgba) {
  switch (image.depth) {
    case PixelDepth::Bits8:
      StoreChannels<uint8_t>(image, rgba, 255.0f);
      break;
    case PixelDepth::Bits16:
      StoreChannels<uint16_t>(image, rgba, 32768.0f);
      break;
    case PixelDepth::Float32:
      StoreChannels<float>(image, rgba, 1.0f);
      break;
  }
}

std::vector<float> LoadRgba(const HostImage& image) {
  std::vector<float> rgba;
  LoadRgba(image, rgba);
  return rgba;
}

void LoadRgba(const HostImage& image, std::vector<float>& rgba) {
  rgba.resize(PixelCount(image) * 4);
  switch (image.depth) {
    case PixelDepth::Bits8:
      LoadChannels<uint8_t>(image, rgba, 255.0f);
      break;
    case PixelDepth::Bits16:
      LoadChannels<uint16_t>(image, rgba, 32768.0f);
      break;
    case PixelDepth::Float32:
      LoadChannels<float>(image, rgba, 1.0f);
      break;
  }
}

}  // namespace morix
