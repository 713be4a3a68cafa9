#pragma once

// Depth of field: a render whose blur varies per pixel. The map travels beside the settings, which stay the
// plain record of one uniform render; without a map (a null radius plane) a render is the uniform one.

#include <cstdint>

#include "engine/image_types.h"
#include "engine/render_settings.h"

namespace morix {

// A signed blur radius per pixel, placed in layer coordinates like an ImageView: map pixel (i, j) belongs to
// layer point (originX + i, originY + j). Non-owning; read only during the render.
//
// The sign says on which side of the focus a pixel lies: negative in front of it, positive behind it, 0 in
// focus. The signed radius grows with distance (a blur map's m - f, a depth map's 1 - d / z), so it is also
// the depth order: the map has no depth plane of its own, and pixels of one signed radius lie at one depth.
// params/map_radius.h turns a map's stored values into it, one rule for every caller.
struct DefocusMap {
  // Signed blur radius per pixel in full-resolution layer pixels (the units of BokehSettings::radius). Its
  // size |r| is clamped to the settings' radius where it is read (at most 900, as any radius), so a caller
  // whose near blur may exceed its far one (a thin lens) sets the settings' radius to the frame's largest
  // |r|; the output extent (ExpandForKernel) and the kernel's margins then follow from the settings alone.
  // NaN counts as 0. Null means no map: the uniform render.
  const float* radius = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int64_t stride = 0;  // floats from one row to the next
  int32_t originX = 0;
  int32_t originY = 0;
};

// Which backend rendered a frame: the caller's way to say so.
enum class RenderBackend : int32_t {
  None = 0,  // nothing was rendered (a destination without pixels, an early stop, or a plain copy)
  Cpu = 1,
  Gpu = 2,
};

// RenderBokeh with a per-pixel blur: the frame in layers by signed radius, each the uniform effect at its
// level's radius, composited nearest first (the model: engine/depth_of_field/model.h). Layer points outside
// the map take the nearest map pixel's values. A map whose radii are all 0 leaves the frame as a radius of 0
// does. A render with a map takes the GPU backend on the uniform render's conditions when the backend
// renders depth of field (GpuBackend::RendersDepthOfField), with the same fallback to the CPU on any GPU
// failure. Returns and raises as RenderBokeh does, and std::invalid_argument for a map with a radius plane
// but a side below 1 or a stride below its width.
// `backend`, when not null, receives the backend that rendered. Thread-safe as RenderBokeh.
bool RenderBokeh(const ImageView& source, const ImageView& destination, const BokehSettings& settings,
                 const SourceFrame& frame, const DefocusMap& map, RenderBackend* backend = nullptr);

struct WorkingRowExchange;

// RenderBokehRows (render_bokeh.h) with a per-pixel blur, as the form above is RenderBokeh with one: the
// pixels RenderBokeh with `map` gives a float destination from a float source that holds the same pixels.
// Raises what both raise.
bool RenderBokehRows(const WorkingRowExchange& rows, const IntRect& destination,
                     const BokehSettings& settings, const SourceFrame& frame, const DefocusMap& map,
                     RenderBackend* backend = nullptr);

}  // namespace morix
