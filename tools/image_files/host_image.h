#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/api/image_types.h"

namespace morix {

// A pixel buffer owned by the command-line renderer in the layout the effect gets from its host: per pixel
// alpha, red, green, blue at one of the three depths, rows packed, placed at `rect` in layer coordinates.
struct HostImage {
  IntRect rect;
  PixelDepth depth = PixelDepth::Float32;
  std::vector<std::byte> bytes;

  int32_t Width() const { return rect.right - rect.left; }
  int32_t Height() const { return rect.bottom - rect.top; }
  int64_t RowBytes() const { return int64_t{Width()} * BytesPerPixel(depth); }
};

// A transparent black image covering `rect` (which must not be inverted). Throws std::bad_alloc.
HostImage MakeHostImage(const IntRect& rect, PixelDepth depth);

// Makes `image` cover `rect` (not inverted) at `depth` without clearing it: the pixels are whatever the
// memory held, for a caller that writes every one. The memory is kept when it is large enough, so an image
// refilled frame after frame at one size takes no fresh memory. Throws std::bad_alloc.
void ReshapeHostImage(HostImage& image, const IntRect& rect, PixelDepth depth);

// The engine's view of `image`; valid while `image` lives and keeps its size.
ImageView ViewOf(HostImage& image);

// Stores `rgba` (interleaved red, green, blue, alpha floats, Width() x Height() pixels, full scale 1) into
// `image`, quantised as the host does: 8-bit channels to 0..255 and 16-bit ones to 0..32768, rounded half
// up, after clamping to [0, 1] (NaN counts as 0). Float images take the values unchanged. The caller
// guarantees the size.
void StoreRgba(HostImage& image, std::span<const float> rgba);

// The pixels of `image` as interleaved red, green, blue, alpha floats at full scale 1.
std::vector<float> LoadRgba(const HostImage& image);

// LoadRgba into `rgba`, resized to fit; memory it already has is reused and not cleared first, so a buffer
// kept from frame to frame costs no fresh memory.
void LoadRgba(const HostImage& image, std::vector<float>& rgba);

}  // namespace morix
