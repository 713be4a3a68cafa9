#pragma once

// The row source and sink of a host that exchanges working rows (WorkingRowExchange) instead of handing
// over buffers. Through them the pixel passes (pixel_passes.h) give every pixel what they give a float
// source and a float destination holding the same pixels.

#include <cstdint>

#include "engine/api/image_types.h"
#include "engine/api/render_bokeh.h"
#include "engine/transfer/pixel_passes.h"

namespace morix {

// Rows a pass exchanges in one call where the host leaves the bands to the engine: one call per pixel row
// would cost a host that looks up its storage per call more than the copy itself.
inline constexpr int32_t kExchangeRows = 16;

// The rows of `exchange` for the pixel passes, `destination` in layer coordinates: reads make the host's
// pixels working pixels as ReadPixel reads float ones, writes clamp finished pixels in place as WritePixel
// stores float ones (working pixels need no clamp) and hand them over; bands are the host's
// (WorkingRowExchange::bandRows and bandOrigin), or kExchangeRows from each pass's first row. `exchange` must
// outlive the passes.
PixelRows RowsOfExchange(const WorkingRowExchange& exchange, const IntRect& destination);

}  // namespace morix
