#include "engine/transfer/pixel_transfer.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "engine/fast/per_set.h"
#include "engine/kernel/float_bits.h"

namespace morix {
namespace {

constexpr float kInverse16 = 0.000030517578125f;  // 2^-15: 16-bit full scale is 32768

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
  return static_cast<uint16_t>(unit * 32768.0f + 0.5f);
}
uint8_t Quantize8(float unit) {
  return static_cast<uint8_t>(unit * 255.0f + 0.5f);
}

// One host pixel of a known depth, converted: the whole of ReadPixel but for the bounds test, so a row of
// pixels inside the buffer can be converted in a loop that the compiler vectorises.
template <PixelDepth kDepth>
RgbaF ConvertPixel(const std::byte* pixel) {
  RgbaF p;
  switch (kDepth) {
    case PixelDepth::Bits8:
      p.a = static_cast<float>(LoadChannel<uint8_t>(pixel, 0)) / 255.0f;
      p.r = static_cast<float>(LoadChannel<uint8_t>(pixel, 1)) / 255.0f;
      p.g = static_cast<float>(LoadChannel<uint8_t>(pixel, 2)) / 255.0f;
      p.b = static_cast<float>(LoadChannel<uint8_t>(pixel, 3)) / 255.0f;
      break;
    case PixelDepth::Bits16:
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
  if (p.a == 0.0f) p.r = p.g = p.b = 0.0f;
  return p;
}

template <PixelDepth kDepth>
constexpr int64_t kPixelBytes = BytesPerPixel(kDepth);

template <PixelDepth kDepth>
MORIX_ALWAYS_INLINE void ConvertSpan(const std::byte* __restrict pixels, int32_t count,
                                     RgbaF* __restrict out) {
  for (int32_t x = 0; x < count; ++x) out[x] = ConvertPixel<kDepth>(pixels + x * kPixelBytes<kDepth>);
}

// The four channels of `p` in memory order (alpha, red, green, blue) clamped as WritePixel stores them at
// `kDepth`, before any quantising.
template <PixelDepth kDepth>
void ClampChannels(const RgbaF& p, float* out) {
  out[0] = ClampUnit(p.a);
  if constexpr (kDepth == PixelDepth::Float32) {
    out[1] = ClampFinite(p.r);
    out[2] = ClampFinite(p.g);
    out[3] = ClampFinite(p.b);
  } else {
    out[1] = ClampUnit(p.r);
    out[2] = ClampUnit(p.g);
    out[3] = ClampUnit(p.b);
  }
}

template <PixelDepth kDepth>
using ChannelOf = std::conditional_t<kDepth == PixelDepth::Float32, float,
                                     std::conditional_t<kDepth == PixelDepth::Bits16, uint16_t, uint8_t>>;

// A clamped channel as stored at `kDepth`.
template <PixelDepth kDepth>
ChannelOf<kDepth> Quantize(float clamped) {
  if constexpr (kDepth == PixelDepth::Float32) return clamped;
  if constexpr (kDepth == PixelDepth::Bits16) return Quantize16(clamped);
  if constexpr (kDepth == PixelDepth::Bits8) return Quantize8(clamped);
}

// The whole of WritePixel for a known depth.
template <PixelDepth kDepth>
void StorePixel(std::byte* pixel, const RgbaF& p) {
  using Channel = ChannelOf<kDepth>;
  float c[4];
  ClampChannels<kDepth>(p, c);
  StoreChannel<Channel>(pixel, 0, Quantize<kDepth>(c[0]));
  StoreChannel<Channel>(pixel, 1, Quantize<kDepth>(c[1]));
  StoreChannel<Channel>(pixel, 2, Quantize<kDepth>(c[2]));
  StoreChannel<Channel>(pixel, 3, Quantize<kDepth>(c[3]));
}

// StorePixel for `count` pixels in a row, in loops that the compiler vectorises.
template <PixelDepth kDepth>
MORIX_ALWAYS_INLINE void StoreSpan(std::byte* __restrict pixels, const RgbaF* __restrict in, int32_t count) {
  if constexpr (kDepth == PixelDepth::Float32) {
    for (int32_t x = 0; x < count; ++x) StorePixel<kDepth>(pixels + x * kPixelBytes<kDepth>, in[x]);
  } else {
    // Quantised right after its clamps, a channel's clamped ends fold into constants on paths of their own,
    // which leaves the float-to-integer conversion on a path that the vectoriser will not run speculatively
    // (it may trap), and the loop stays scalar. Clamping a block first and quantising it in a second loop
    // keeps both loops free of branches.
    constexpr int32_t kBlock = 64;
    float channels[kBlock * 4];
    for (int32_t x0 = 0; x0 < count; x0 += kBlock) {
      const int32_t n = std::min(kBlock, count - x0);
      for (int32_t x = 0; x < n; ++x) ClampChannels<kDepth>(in[x0 + x], channels + 4 * x);
      std::byte* block = pixels + x0 * kPixelBytes<kDepth>;
      for (int32_t c = 0; c < 4 * n; ++c) {
        StoreChannel<ChannelOf<kDepth>>(block, c, Quantize<kDepth>(channels[c]));
      }
    }
  }
}

// One plain function per depth carries the per-instruction-set copies, since compilers clone plain functions
// only, not templates; the template body is inlined into each copy and compiled for its instruction set.
MORIX_VECTOR_FUNCTION(void, ConvertSpan8,
                      (const std::byte* __restrict pixels, int32_t count, RgbaF* __restrict out),
                      (pixels, count, out)) {
  ConvertSpan<PixelDepth::Bits8>(pixels, count, out);
}
MORIX_VECTOR_FUNCTION(void, ConvertSpan16,
                      (const std::byte* __restrict pixels, int32_t count, RgbaF* __restrict out),
                      (pixels, count, out)) {
  ConvertSpan<PixelDepth::Bits16>(pixels, count, out);
}
MORIX_VECTOR_FUNCTION(void, ConvertSpanFloat,
                      (const std::byte* __restrict pixels, int32_t count, RgbaF* __restrict out),
                      (pixels, count, out)) {
  ConvertSpan<PixelDepth::Float32>(pixels, count, out);
}
MORIX_VECTOR_FUNCTION(void, StoreSpan8,
                      (std::byte* __restrict pixels, const RgbaF* __restrict in, int32_t count),
                      (pixels, in, count)) {
  StoreSpan<PixelDepth::Bits8>(pixels, in, count);
}
MORIX_VECTOR_FUNCTION(void, StoreSpan16,
                      (std::byte* __restrict pixels, const RgbaF* __restrict in, int32_t count),
                      (pixels, in, count)) {
  StoreSpan<PixelDepth::Bits16>(pixels, in, count);
}
MORIX_VECTOR_FUNCTION(void, StoreSpanFloat,
                      (std::byte* __restrict pixels, const RgbaF* __restrict in, int32_t count),
                      (pixels, in, count)) {
  StoreSpan<PixelDepth::Float32>(pixels, in, count);
}

// The span loops of one depth, chosen once per row so that the source and the destination may differ in it.
using ConvertSpanFn = void (*)(const std::byte*, int32_t, RgbaF*);
using StoreSpanFn = void (*)(std::byte*, const RgbaF*, int32_t);

ConvertSpanFn ConvertSpanFor(PixelDepth depth) {
  switch (depth) {
    case PixelDepth::Bits8:
      return &ConvertSpan8;
    case PixelDepth::Bits16:
      return &ConvertSpan16;
    case PixelDepth::Float32:
      break;
  }
  return &ConvertSpanFloat;
}

StoreSpanFn StoreSpanFor(PixelDepth depth) {
  switch (depth) {
    case PixelDepth::Bits8:
      return &StoreSpan8;
    case PixelDepth::Bits16:
      return &StoreSpan16;
    case PixelDepth::Float32:
      break;
  }
  return &StoreSpanFloat;
}

// out[x] = ReadPixel(source, layerX + x, layerY) for x in [0, count): the columns that the source covers are
// converted in place, the rest are transparent black.
void ReadSpan(const ImageView& source, int64_t layerX, int64_t layerY, int32_t count, RgbaF* out) {
  const int64_t j = layerY - source.originY;
  if (source.data == nullptr || j < 0 || j >= source.height) {
    std::fill_n(out, count, RgbaF{});
    return;
  }
  const int64_t left = source.originX - layerX;
  const auto first = static_cast<int32_t>(std::clamp<int64_t>(left, 0, count));
  const auto last = static_cast<int32_t>(std::clamp<int64_t>(left + source.width, first, count));
  std::fill(out, out + first, RgbaF{});
  std::fill(out + last, out + count, RgbaF{});
  ConvertSpanFor(source.depth)(PixelAddress(source, first - left, j), last - first, out + first);
}

// A float pixel in the working order as ReadPixel converts a float host pixel.
MORIX_ALWAYS_INLINE RgbaF Sanitized(const RgbaF& in) {
  RgbaF p{ClampFinite(in.r), ClampFinite(in.g), ClampFinite(in.b), ClampUnit(in.a)};
  if (p.a == 0.0f) p.r = p.g = p.b = 0.0f;
  return p;
}

MORIX_VECTOR_FUNCTION(void, SanitizeSpan, (RgbaF* __restrict pixels, int32_t count), (pixels, count)) {
  for (int32_t x = 0; x < count; ++x) pixels[x] = Sanitized(pixels[x]);
}

MORIX_VECTOR_FUNCTION(void, ClampSpan, (RgbaF* __restrict pixels, int32_t count), (pixels, count)) {
  for (int32_t x = 0; x < count; ++x) {
    const RgbaF p = pixels[x];
    pixels[x] = {ClampFinite(p.r), ClampFinite(p.g), ClampFinite(p.b), ClampUnit(p.a)};
  }
}

// The functions of RowsOfBuffers.
void ReadBufferRows(const void* context, int64_t x, int64_t y, int32_t width, int32_t rows, RgbaF* out,
                    int64_t stride) {
  const ImageView& source = static_cast<const HostBuffers*>(context)->source;
  for (int32_t r = 0; r < rows; ++r) ReadSpan(source, x, y + r, width, out + r * stride);
}

// Working pixels are stored through the same clamps: a depth of 8 or 16 bits clamps their colour, and the
// quantising follows the clamps.
void WriteBufferRows(const void* context, int64_t x, int64_t y, int32_t width, int32_t rows, RgbaF* pixels,
                     int64_t stride, bool) {
  const ImageView& destination = static_cast<const HostBuffers*>(context)->destination;
  const StoreSpanFn store = StoreSpanFor(destination.depth);
  for (int32_t r = 0; r < rows; ++r) {
    store(PixelAddress(destination, x - destination.originX, y + r - destination.originY),
          pixels + r * stride, width);
  }
}

void ClearBufferRow(const void* context, int64_t x, int64_t y, int32_t width) {
  const ImageView& destination = static_cast<const HostBuffers*>(context)->destination;
  // WritePixel stores transparent black as zero bytes in every depth (+0.0f, or 0 after rounding 0.5 down).
  std::memset(PixelAddress(destination, x - destination.originX, y - destination.originY), 0,
              static_cast<size_t>(width) * BytesPerPixel(destination.depth));
}

}  // namespace

void SanitizeWorkingSpan(RgbaF* pixels, int32_t count) {
  SanitizeSpan(pixels, count);
}

void ClampWorkingSpan(RgbaF* pixels, int32_t count) {
  ClampSpan(pixels, count);
}

RgbaF ReadPixel(const ImageView& view, int64_t x, int64_t y) {
  if (view.data == nullptr) return {};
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

void WritePixel(const ImageView& view, int32_t i, int32_t j, const RgbaF& p) {
  std::byte* pixel = PixelAddress(view, i, j);
  switch (view.depth) {
    case PixelDepth::Float32:
      StorePixel<PixelDepth::Float32>(pixel, p);
      break;
    case PixelDepth::Bits16:
      StorePixel<PixelDepth::Bits16>(pixel, p);
      break;
    case PixelDepth::Bits8:
      StorePixel<PixelDepth::Bits8>(pixel, p);
      break;
  }
}

PixelRows RowsOfBuffers(const HostBuffers& buffers) {
  PixelRows rows;
  rows.context = &buffers;
  rows.read = &ReadBufferRows;
  rows.write = &WriteBufferRows;
  rows.clear = &ClearBufferRow;
  const ImageView& d = buffers.destination;
  rows.destination = {d.originX, d.originY, int64_t{d.originX} + d.width, int64_t{d.originY} + d.height};
  return rows;
}

}  // namespace morix
