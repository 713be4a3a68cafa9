#include "gegl/pixel_bridge.h"

#include <cstddef>
#include <stdexcept>
#include <vector>

#include "engine/render_bokeh.h"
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

// Host pixels in the engine's float layout (alpha, red, green, blue) over `rect`.
struct HostPixels {
  std::vector<float> channels;
  ImageView view;
};

HostPixels MakeHostPixels(const IntRect& rect) {
  HostPixels p;
  p.channels.assign(PixelCount(rect) * kChannels, 0.0f);
  p.view.data = reinterpret_cast<std::byte*>(p.channels.data());
  p.view.width = rect.right - rect.left;
  p.view.height = rect.bottom - rect.top;
  p.view.rowBytes = static_cast<int64_t>(p.view.width) * static_cast<int64_t>(kChannels * sizeof(float));
  p.view.originX = rect.left;
  p.view.originY = rect.top;
  p.view.depth = PixelDepth::Float32;
  return p;
}

// RGBA to ARGB in place, and back: one rotation of each pixel's four channels.
void RgbaToArgb(std::vector<float>& c) {
  for (size_t i = 0; i < c.size(); i += kChannels) {
    const float a = c[i + 3];
    c[i + 3] = c[i + 2];
    c[i + 2] = c[i + 1];
    c[i + 1] = c[i];
    c[i] = a;
  }
}

void ArgbToRgba(std::vector<float>& c) {
  for (size_t i = 0; i < c.size(); i += kChannels) {
    const float a = c[i];
    c[i] = c[i + 1];
    c[i + 1] = c[i + 2];
    c[i + 2] = c[i + 3];
    c[i + 3] = a;
  }
}

}  // namespace

void RenderBetweenBuffers(GeglBuffer* input, const IntRect& source, GeglBuffer* output, const IntRect& result,
                          const Babl* format, const BokehSettings& settings) {
  if (result.Empty()) return;
  if (source.Empty()) throw std::runtime_error("Empty source frame");
  HostPixels in = MakeHostPixels(source);
  const GeglRectangle sourceRect = ToGegl(source);
  // Outside the input's extent GEGL answers transparent black, as the engine reads past a host buffer.
  gegl_buffer_get(input, &sourceRect, 1.0, format, in.channels.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
  RgbaToArgb(in.channels);

  HostPixels out = MakeHostPixels(result);
  if (!RenderBokeh(in.view, out.view, settings, FrameOfLayer(source))) {
    throw std::runtime_error("the render stopped");  // no abort query is set: cannot happen
  }
  in = {};  // freed before GEGL's copy of the result is made
  ArgbToRgba(out.channels);
  const GeglRectangle resultRect = ToGegl(result);
  gegl_buffer_set(output, &resultRect, 0, format, out.channels.data(), GEGL_AUTO_ROWSTRIDE);
}

}  // namespace morix
