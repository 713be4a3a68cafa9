#pragma once

// Pixels between GEGL buffers and the engine: premultiplied linear float RGBA in the buffers, which is the
// engine's working layout, exchanged row by row with the render (WorkingRowExchange).

#include <gegl.h>

#include "engine/image_types.h"
#include "engine/render_settings.h"

namespace morix {

// Renders the effect over `result` of `output` from `source` of `input`, both in `format` (a "RaGaBaA float"
// format), through RenderBokehRows on the frame of `source` (FrameOfLayer): the source rectangle is what the
// engine treats as the layer, so it must be the whole input extent, or cover `result` grown by the kernel's
// reach (InputForOutput). Input pixels outside `source` or the buffer's extent read as transparent black.
// Writes `result` of `output` once, after the whole render; nothing when `result` is empty.
//
// Raises what RenderBokeh raises (std::bad_alloc, std::runtime_error); `output` is then untouched. Safe to
// call concurrently on different output buffers.
void RenderBetweenBuffers(GeglBuffer* input, const IntRect& source, GeglBuffer* output, const IntRect& result,
                          const Babl* format, const BokehSettings& settings);

}  // namespace morix
