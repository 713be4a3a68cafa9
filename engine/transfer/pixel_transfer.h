#pragma once

#include <algorithm>

#include <cstdint>

#include "engine/api/image_types.h"
#include "engine/api/layer_rect.h"
#include "engine/kernel/float_bits.h"
#include "engine/runtime/work_image.h"
#include "engine/transfer/pixel_passes.h"

namespace morix {

// 0 for a NaN or an infinity, otherwise `v` clamped to [-1000000, 1000000]. Pure.
inline float ClampFinite(float v) {
  constexpr float kFloatLimit = 1000000.0f;
  if (IsNonFinite(v)) return 0.0f;
  return std::clamp(v, -kFloatLimit, kFloatLimit);
}

// ClampFinite(v) clamped to [0, 1]. Pure.
inline float ClampUnit(float v) {
  return std::clamp(ClampFinite(v), 0.0f, 1.0f);
}

// The pixel of `view` that shows layer point (x, y), as a working pixel: alpha in [0, 1], colour finite and
// cleared when alpha is 0. Transparent black when `view.data` is null or the point lies outside the buffer.
// 8-bit channels are divided by 255, 16-bit ones scaled by 2^-15 (colour is not clamped), float colour goes
// through ClampFinite and float alpha through ClampUnit. Pure; reads the buffer only.
RgbaF ReadPixel(const ImageView& view, int64_t x, int64_t y);

// Per channel (b - s) * m + s: `b` over `s` at strength `m`, in that order of float operations. Pure.
inline RgbaF Mix(const RgbaF& b, const RgbaF& s, float m) {
  return {(b.r - s.r) * m + s.r, (b.g - s.g) * m + s.g, (b.b - s.b) * m + s.b, (b.a - s.a) * m + s.a};
}

// The float pixels of a host that holds them in the working order (red, green, blue, alpha), made working
// pixels in place: each as ReadPixel reads a float pixel (colour through ClampFinite, alpha through
// ClampUnit, colour cleared where alpha is 0). Writes only those pixels.
void SanitizeWorkingSpan(RgbaF* pixels, int32_t count);

// Finished pixels clamped in place as WritePixel stores them in a float buffer (alpha through ClampUnit,
// colour through ClampFinite), for a host that takes them in the working order.
void ClampWorkingSpan(RgbaF* pixels, int32_t count);

// Stores `p` into buffer pixel (i, j) of `view`; the caller guarantees 0 <= i < width and 0 <= j < height.
// Alpha goes through ClampUnit; float colour through ClampFinite; 8- and 16-bit colour through ClampUnit,
// then scaled and rounded half up. Writes only that pixel.
void WritePixel(const ImageView& view, int32_t i, int32_t j, const RgbaF& p);

// A host's two buffers: the source that a render reads and the destination that it writes.
struct HostBuffers {
  ImageView source;
  ImageView destination;
};

// The rows of `buffers` for the pixel passes (pixel_passes.h): reads convert the source's pixels as
// ReadPixel does, writes store finished pixels as WritePixel does, rows spread over the threads one at a
// time; the destination's rectangle is the one its view places. `buffers` must outlive the passes. The
// spans run in loops that the compiler vectorises, yet every pixel is bit for bit what the per-pixel
// functions give, whatever the depths of the source and the destination.
PixelRows RowsOfBuffers(const HostBuffers& buffers);

}  // namespace morix
