#pragma once

// Depth of field: a render whose blur varies per pixel. The map travels beside the settings, which stay the
// plain record of one uniform render, into RenderBokeh (render_bokeh.h); without a map (a null radius plane)
// a render is the uniform one.

#include <cstdint>

#include "engine/api/image_types.h"
#include "engine/api/render_settings.h"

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

}  // namespace morix
