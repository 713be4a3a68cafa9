#include "gegl/pixel_bridge.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <stdexcept>

#include "engine/render_bokeh.h"
#include "engine/work_image.h"
#include "gegl/bokeh_regions.h"

namespace morix {
namespace {

constexpr size_t kChannels = 4;

GeglRectangle ToGegl(const IntRect& r) {
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

size_t PixelCount(const IntRect& r) {
  return static_cast<size_t>(r.right - r.left) * static_cast<size_t>(r.bottom - r.top);
}

// Host pixels in the engine's float layout (alpha, red, green, blue) over `rect`. Held in the engine's pixel
// storage, which leaves them unwritten (each transfer or render writes every pixel) and backs a frame with
// huge pages: cleared by the system in small pages, a new frame-sized block cost more than the transfers.
struct HostPixels {
  PixelVector channels;
  ImageView view;
};

HostPixels MakeHostPixels(const IntRect& rect) {
  HostPixels p;
  p.channels.resize(PixelCount(rect));
  p.view.data = reinterpret_cast<std::byte*>(p.channels.data());
  p.view.width = rect.right - rect.left;
  p.view.height = rect.bottom - rect.top;
  p.view.rowBytes = static_cast<int64_t>(p.view.width) * static_cast<int64_t>(kChannels * sizeof(float));
  p.view.originX = rect.left;
  p.view.originY = rect.top;
  p.view.depth = PixelDepth::Float32;
  return p;
}

// One transfer between a GEGL buffer and host pixels over `rect`, split by GEGL into bands of rows on its
// worker threads: a format conversion and a tile copy of a whole frame would otherwise run on one core while
// the render runs on all. Each band converts its own pixels only, so the split never changes a value.
//
// GEGL hands the bands to its workers and waits for them through GLib's own locks, which order the pixels
// in practice but not in the C++ memory model, and which the thread sanitizer cannot see. The counter states
// both hand-overs in C++ terms: the caller's release before the bands start (the host pixels the render
// wrote, the record itself), and each band's release when it is done (the pixels it converted), which the
// caller acquires after GEGL returns.
struct Transfer {
  GeglBuffer* buffer;
  const Babl* format;
  HostPixels* pixels;
  bool toHost;
  std::atomic<int> bandsDone{0};
};

// RGBA to the host's ARGB in place, or back: one rotation of each pixel's four channels.
void RotateToArgb(float* c, size_t count) {
  for (size_t i = 0; i < count * kChannels; i += kChannels) {
    const float a = c[i + 3];
    c[i + 3] = c[i + 2];
    c[i + 2] = c[i + 1];
    c[i + 1] = c[i];
    c[i] = a;
  }
}

void RotateToRgba(float* c, size_t count) {
  for (size_t i = 0; i < count * kChannels; i += kChannels) {
    const float a = c[i];
    c[i] = c[i + 1];
    c[i + 1] = c[i + 2];
    c[i + 2] = c[i + 3];
    c[i + 3] = a;
  }
}

// Rows converted per GEGL call: the channel rotation then finds them still in the cache, instead of making
// a second pass over a whole band in memory.
constexpr int32_t kChunkRows = 16;

void TransferBand(const GeglRectangle* band, gpointer data) {
  Transfer& t = *static_cast<Transfer*>(data);
  (void)t.bandsDone.load(std::memory_order_acquire);
  const ImageView& v = t.pixels->view;
  const size_t width = static_cast<size_t>(band->width);
  const size_t rowFloats = static_cast<size_t>(v.rowBytes) / sizeof(float);
  for (int32_t top = band->y; top < band->y + band->height; top += kChunkRows) {
    const GeglRectangle chunk{band->x, top, band->width, std::min(kChunkRows, band->y + band->height - top)};
    float* first = reinterpret_cast<float*>(v.data + (chunk.y - v.originY) * v.rowBytes) +
                   static_cast<size_t>(chunk.x - v.originX) * kChannels;
    if (t.toHost) {
      // Outside the input's extent GEGL answers transparent black, as the engine reads past a host buffer.
      gegl_buffer_get(t.buffer, &chunk, 1.0, t.format, first, static_cast<gint>(v.rowBytes), GEGL_ABYSS_NONE);
      for (int32_t j = 0; j < chunk.height; ++j)
        RotateToArgb(first + static_cast<size_t>(j) * rowFloats, width);
    } else {
      for (int32_t j = 0; j < chunk.height; ++j)
        RotateToRgba(first + static_cast<size_t>(j) * rowFloats, width);
      gegl_buffer_set(t.buffer, &chunk, 0, t.format, first, static_cast<gint>(v.rowBytes));
    }
  }
  t.bandsDone.fetch_add(1, std::memory_order_acq_rel);
}

void TransferAll(const IntRect& rect, GeglBuffer* buffer, const Babl* format, HostPixels& pixels,
                 bool toHost) {
  Transfer transfer{buffer, format, &pixels, toHost};
  transfer.bandsDone.store(0, std::memory_order_release);
  const GeglRectangle area = ToGegl(rect);
  // A thread's start costs about as much as converting a few thousand pixels.
  constexpr double kThreadCost = 4096.0;
  gegl_parallel_distribute_area(&area, kThreadCost, GEGL_SPLIT_STRATEGY_HORIZONTAL, TransferBand, &transfer);
  (void)transfer.bandsDone.load(std::memory_order_acquire);
}

}  // namespace

void RenderBetweenBuffers(GeglBuffer* input, const IntRect& source, GeglBuffer* output, const IntRect& result,
                          const Babl* format, const BokehSettings& settings) {
  if (result.Empty()) return;
  if (source.Empty()) throw std::runtime_error("Empty source frame");
  HostPixels in = MakeHostPixels(source);
  TransferAll(source, input, format, in, true);

  HostPixels out = MakeHostPixels(result);
  if (!RenderBokeh(in.view, out.view, settings, FrameOfLayer(source))) {
    throw std::runtime_error("the render stopped");  // no abort query is set: cannot happen
  }
  in = {};  // freed before GEGL's copy of the result is made
  TransferAll(result, output, format, out, false);
}

}  // namespace morix
