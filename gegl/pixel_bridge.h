#pragma once

// Pixels between GEGL buffers and the engine: premultiplied linear float RGBA in the buffers, which is the
// engine's working layout, exchanged row by row with the render (WorkingRowExchange).

#include <gegl.h>

#include "engine/api/image_types.h"
#include "engine/api/render_settings.h"
#include "params/map_radius.h"

namespace morix {

// Renders the effect over `result` of `output` from `source` of `input`, both in `format` (a "RaGaBaA float"
// format), through RenderBokehRows on the frame of `source` (FrameOfLayer): the source rectangle is what the
// engine treats as the layer, so it must be the whole input extent, or cover `result` grown by the kernel's
// reach (InputForOutput). Input pixels outside `source` or the buffer's extent read as transparent black.
// Writes `result` of `output` once, after the whole render; nothing when `result` is empty.
//
// Raises what RenderBokeh raises (std::bad_alloc, std::runtime_error); `output` is then untouched. Safe to
// call concurrently on different output buffers.
// With `map` set, the render has depth of field: the map's buffer is read in its format (a one-channel float
// format, "Y float") over `source`, pixels past its extent taking its nearest edge pixel's value, and each
// value becomes a signed radius by the map's rule (params/map_radius.h), placed where the input's pixels
// are.
struct BufferMap {
  GeglBuffer* buffer = nullptr;
  const Babl* format = nullptr;
  MapRule rule;
};
void RenderBetweenBuffers(GeglBuffer* input, const IntRect& source, GeglBuffer* output, const IntRect& result,
                          const Babl* format, const BokehSettings& settings, const BufferMap* map = nullptr);

}  // namespace morix
