/*
 * Converts pixels between the host's 8-bit, 16-bit and float buffers, which store alpha first, and
 * the RgbaF values that the passes work on. ConvertRow fills one row of the working image from the
 * source. The copy, highlight and output rows go the other way and finish in WritePixel, taking
 * the source pixels they need from ReadPixel. Positions are compared in layer coordinates, since
 * each buffer has its own origin. The functions keep no state between calls, and each row function
 * writes only its own row.
 */
#include "pixel_transfer.h"

#include <algorithm>
#include <cstring>

#include "float_bits.h"
#include "highlight.h"
#include "simd/vector_clones.h"

namespace morix {
namespace {

constexpr float kInverse16 = 0.000030517578125f;  // 2^-15: 16-bit full scale is 32768

// Here i and j count from the buffer's first pixel, not from the layer's origin. Nothing is
// bounds-tested, so callers must keep the pixels they access inside the view.
std::byte* PixelAddress(const ImageView& view, int64_t i, int64_t j) {
  return view.data + j * view.rowBytes + i * BytesPerPixel(view.depth);
}

// Host buffers promise no alignment for their channels, so multi-byte channels are copied, not cast.
template <class T>
T LoadChannel(const std::byte* pixel, int channel) {
  T v;
  std::memcpy(&v, pixel + channel * sizeof(T), sizeof(T));
  return v;
}

template <class T>
void StoreChannel(std::byte* pixel, int channel, T v) {
  std::memcpy(pixel + channel * sizeof(T), &v, sizeof(T));
}

// Truncation of a non-negative value: rounds a value with .5 added half up.
uint16_t Quantize16(float unit) {
  // Full scale is 32768, not 65535: 1.0 gives 32768.5 and is stored as 32768. Callers apply
  // ClampUnit first, because converting an out-of-range float to an integer is undefined.
  return static_cast<uint16_t>(unit * 32768.0f + 0.5f);
}
uint8_t Quantize8(float unit) {
  // 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives 255.5, stored as 255.
  return static_cast<uint8_t>(unit * 255.0f + 0.5f);
}

// Blends from s at m = 0 towards b at m = 1: with b 0.8, s 0.2 and m 0.25 a channel becomes 0.35.
RgbaF Mix(const RgbaF& b, const RgbaF& s, float m) {
  return {(b.r - s.r) * m + s.r, (b.g - s.g) * m + s.g, (b.b - s.b) * m + s.b, (b.a - s.a) * m + s.a};
}

// One host pixel of a known depth, converted: the whole of ReadPixel but for the bounds test, so a row of
// pixels inside the buffer can be converted in a loop that the compiler vectorises.
template <PixelDepth kDepth>
RgbaF ConvertPixel(const std::byte* pixel) {
  RgbaF p;
  // kDepth is a template argument, so each instance can be reduced to a single case with no branch
  // per pixel.
  switch (kDepth) {
    case PixelDepth::Bits8:
      p.a = static_cast<float>(LoadChannel<uint8_t>(pixel, 0)) / 255.0f;
      p.r = static_cast<float>(LoadChannel<uint8_t>(pixel, 1)) / 255.0f;
      p.g = static_cast<float>(LoadChannel<uint8_t>(pixel, 2)) / 255.0f;
      p.b = static_cast<float>(LoadChannel<uint8_t>(pixel, 3)) / 255.0f;
      break;
    case PixelDepth::Bits16:
      // Stored values above 32768 come out above 1, so 49152 reads as 1.5. Only alpha is clamped
      // to the unit range, below.
      p.a = static_cast<float>(LoadChannel<uint16_t>(pixel, 0)) * kInverse16;
      p.r = static_cast<float>(LoadChannel<uint16_t>(pixel, 1)) * kInverse16;
      p.g = static_cast<float>(LoadChannel<uint16_t>(pixel, 2)) * kInverse16;
      p.b = static_cast<float>(LoadChannel<uint16_t>(pixel, 3)) * kInverse16;
      break;
    case PixelDepth::Float32:
      p.r = ClampFinite(LoadChannel<float>(pixel, 1));
      p.g = ClampFinite(LoadChannel<float>(pixel, 2));
      p.b = ClampFinite(LoadChannel<float>(pixel, 3));
      p.a = ClampUnit(LoadChannel<float>(pixel, 0));
      break;
  }
  p.a = ClampUnit(p.a);
  // Colour left in a fully transparent host pixel is dropped here, so it can't enter the later
  // passes.
  if (p.a == 0.0f) p.r = p.g = p.b = 0.0f;
  return p;
}

template <PixelDepth kDepth>
MORIX_VECTOR_CLONES void ConvertSpan(const std::byte* pixels, int32_t count, RgbaF* out) {
  // Four channels of 4, 2 or 1 bytes each. The caller guarantees that all `count` pixels lie
  // inside the buffer.
  constexpr int64_t kBytes = kDepth == PixelDepth::Float32 ? 16 : kDepth == PixelDepth::Bits16 ? 8 : 4;
  for (int32_t x = 0; x < count; ++x) out[x] = ConvertPixel<kDepth>(pixels + x * kBytes);
}

}  // namespace

RgbaF ReadPixel(const ImageView& view, int64_t x, int64_t y) {
  if (view.data == nullptr) return {};
  // Layer to buffer coordinates: with originX -10, layer column -3 is buffer column 7.
  const int64_t i = x - view.originX;
  const int64_t j = y - view.originY;
  if (i < 0 || j < 0 || i >= view.width || j >= view.height) return {};
  const std::byte* pixel = PixelAddress(view, i, j);
  switch (view.depth) {
    case PixelDepth::Bits8:
      return ConvertPixel<PixelDepth::Bits8>(pixel);
    case PixelDepth::Bits16:
      return ConvertPixel<PixelDepth::Bits16>(pixel);
    case PixelDepth::Float32:
      return ConvertPixel<PixelDepth::Float32>(pixel);
  }
  return {};
}

// Takes buffer coordinates, unlike ReadPixel, and tests no bounds. Integer depths clamp colour to
// the unit range before quantizing, while float output passes it through ClampFinite instead.
void WritePixel(const ImageView& view, int32_t i, int32_t j, const RgbaF& p) {
  std::byte* pixel = PixelAddress(view, i, j);
  const float a = ClampUnit(p.a);
  switch (view.depth) {
    case PixelDepth::Float32:
      StoreChannel<float>(pixel, 0, a);
      StoreChannel<float>(pixel, 1, ClampFinite(p.r));
      StoreChannel<float>(pixel, 2, ClampFinite(p.g));
      StoreChannel<float>(pixel, 3, ClampFinite(p.b));
      break;
    case PixelDepth::Bits16:
      StoreChannel<uint16_t>(pixel, 0, Quantize16(a));
      StoreChannel<uint16_t>(pixel, 1, Quantize16(ClampUnit(p.r)));
      StoreChannel<uint16_t>(pixel, 2, Quantize16(ClampUnit(p.g)));
      StoreChannel<uint16_t>(pixel, 3, Quantize16(ClampUnit(p.b)));
      break;
    case PixelDepth::Bits8:
      StoreChannel<uint8_t>(pixel, 0, Quantize8(a));
      StoreChannel<uint8_t>(pixel, 1, Quantize8(ClampUnit(p.r)));
      StoreChannel<uint8_t>(pixel, 2, Quantize8(ClampUnit(p.g)));
      StoreChannel<uint8_t>(pixel, 3, Quantize8(ClampUnit(p.b)));
      break;
  }
}

void ConvertRow(WorkImage& work, const ImageView& source, const LayerRect& workRect, int32_t y) {
  RgbaF* row = work.Row(y);
  const int64_t j = workRect.top + y - source.originY;
  // A working row above or below the source still has to be written in full, because the pipeline
  // allocates the working image without clearing it.
  if (source.data == nullptr || j < 0 || j >= source.height) {
    std::fill_n(row, work.width, RgbaF{});
    return;
  }
  // Columns whose layer pixel lies inside the source; outside it ReadPixel's answer is transparent black.
  const int64_t left = source.originX - workRect.left;
  // With workRect.left -5, a source of 100 columns at origin 0 and a working width of 110, left is
  // 5, first 5 and last 105, so five columns are cleared on each side. Using `first` as the lower
  // bound for `last` leaves an empty span when the two don't overlap.
  const auto first = static_cast<int32_t>(std::clamp<int64_t>(left, 0, work.width));
  const auto last = static_cast<int32_t>(std::clamp<int64_t>(left + source.width, first, work.width));
  std::fill(row, row + first, RgbaF{});
  std::fill(row + last, row + work.width, RgbaF{});
  // first - left is the source column of the first converted pixel: 0 in the example above, or 20
  // when the source starts 20 columns left of workRect.
  const std::byte* pixels = PixelAddress(source, first - left, j);
  switch (source.depth) {
    case PixelDepth::Bits8:
      ConvertSpan<PixelDepth::Bits8>(pixels, last - first, row + first);
      break;
    case PixelDepth::Bits16:
      ConvertSpan<PixelDepth::Bits16>(pixels, last - first, row + first);
      break;
    case PixelDepth::Float32:
      ConvertSpan<PixelDepth::Float32>(pixels, last - first, row + first);
      break;
  }
}

// Going through RgbaF lets the two views differ in depth and origin. Destination pixels outside
// the source become transparent black.
void CopyRow(const ImageView& destination, const ImageView& source, int32_t j) {
  const int64_t layerY = int64_t{destination.originY} + j;
  for (int32_t i = 0; i < destination.width; ++i) {
    WritePixel(destination, i, j, ReadPixel(source, int64_t{destination.originX} + i, layerY));
  }
}

void HighlightOnlyRow(const ImageView& destination, const ImageView& source, const MorixConstants& highlight,
                      float mix, int32_t j) {
  const int64_t layerY = int64_t{destination.originY} + j;
  for (int32_t i = 0; i < destination.width; ++i) {
    const RgbaF p = ReadPixel(source, int64_t{destination.originX} + i, layerY);
    const float w = HighlightWeight(p, highlight);
    // Alpha is scaled together with colour. A channel of 0.8 with w 0.25 and mix 0.5 becomes (0.2
    // - 0.8) * 0.5 + 0.8 = 0.5.
    const RgbaF out{(p.r * w - p.r) * mix + p.r, (p.g * w - p.g) * mix + p.g, (p.b * w - p.b) * mix + p.b,
                    (p.a * w - p.a) * mix + p.a};
    WritePixel(destination, i, j, out);
  }
}

void OutputRow(const ImageView& destination, const LayerRect& workRect, const WorkImage& result, float mix,
               const ImageView& source, int32_t j) {
  const int64_t layerY = int64_t{destination.originY} + j;
  const bool rowInside = layerY >= workRect.top && layerY < workRect.bottom;
  for (int32_t i = 0; i < destination.width; ++i) {
    const int64_t layerX = int64_t{destination.originX} + i;
    RgbaF b;
    // The index assumes that `result` has exactly workRect's size. With workRect.left -5, layer
    // column 0 is result column 5.
    if (rowInside && layerX >= workRect.left && layerX < workRect.right) {
      b = result
              .pixels[static_cast<size_t>((layerY - workRect.top) * result.width + (layerX - workRect.left))];
    }
    // At full mix the source isn't read at all, and the result skips the rounding that Mix would
    // add.
    WritePixel(destination, i, j, mix < 1.0f ? Mix(b, ReadPixel(source, layerX, layerY), mix) : b);
  }
}

}  // namespace morix
