#pragma once

// The render's pixel passes, written once: the conversion into the working image, the copy, the
// highlight-only fade and the output pass. Where a render's pixels come from and go is a PixelRows record,
// the row source and sink of a host's buffers (pixel_transfer.h) or of a host that exchanges working rows
// (row_exchange.h); the passes read working pixels from it, hand it finished ones, and share its rows
// between threads in its bands.

#include <cstdint>

#include "engine/api/image_types.h"
#include "engine/api/layer_rect.h"
#include "engine/kernel/morix_constants.h"
#include "engine/runtime/work_image.h"

namespace morix {

// Pixels that a pass stages at once, in buffers of its own on the stack (4 KiB each): the most that one
// call of a staged pass reads or writes.
inline constexpr int32_t kStagedPixels = 256;

// How the passes cut a range of layer rows into bands, each read and written by one thread: bands of `rows`
// rows at the cuts origin + n * rows, or, without an origin, from each range's first row on. Bands of one row
// go to ParallelRows, which claims them in chunks; wider ones to ParallelBands, one at a time.
struct BandGrid {
  int32_t rows = 1;
  bool hasOrigin = false;
  int64_t origin = 0;
};

// A render's rows: the source that the passes read and the destination that they write, in layer
// coordinates. Its functions are called from the render's threads, concurrently for different bands.
struct PixelRows {
  const void* context = nullptr;
  // Row r of `out` (at out + r * stride) = the working pixels of layer row y + r, columns [x, x + width):
  // each as ReadPixel gives it, transparent black outside the source.
  void (*read)(const void* context, int64_t x, int64_t y, int32_t width, int32_t rows, RgbaF* out,
               int64_t stride) = nullptr;
  // Stores finished pixels at layer rows [y, y + rows), columns [x, x + width) of the destination, clamped
  // as WritePixel stores them; the clamping may happen in `pixels` itself. `working`: the pixels are working
  // pixels as `read` gives them, which a float destination stores as they are.
  void (*write)(const void* context, int64_t x, int64_t y, int32_t width, int32_t rows, RgbaF* pixels,
                int64_t stride, bool working) = nullptr;
  // Stores transparent black at layer row y, columns [x, x + width) of the destination.
  void (*clear)(const void* context, int64_t x, int64_t y, int32_t width) = nullptr;
  LayerRect destination;  // every pass but the conversion writes each of its pixels once
  BandGrid bands;
};

// Work row y = the source's working pixels at layer row workRect.top + y, from layer column workRect.left
// on, read straight into the work image.
void ConvertPass(const PixelRows& rows, WorkImage& work, const LayerRect& workRect);

// Every destination pixel = the source pixel at the same layer point, unchanged.
void CopyPass(const PixelRows& rows);

// Every destination pixel = the source pixel at the same layer point faded toward its highlight weight by
// `mix` (HighlightSpan, highlight_only.h).
void HighlightOnlyPass(const PixelRows& rows, const MorixConstants& highlight, float mix);

// Every destination pixel = the result pixel at the same layer point (transparent black outside `workRect`,
// whose size `result` has), mixed over the source when `mix` < 1: (b - s) * mix + s per channel. With `mix`
// 1 the source is not read, and the result's pixels may be clamped in place: it is not read again.
void OutputPass(const PixelRows& rows, const LayerRect& workRect, WorkImage& result, float mix);

}  // namespace morix
