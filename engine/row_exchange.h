#pragma once

// The pipeline's pixel passes for a host that exchanges working rows (WorkingRowExchange) instead of handing
// over buffers. Each gives every pixel what the row bodies of pixel_transfer.h give it for a float source and
// a float destination holding the same pixels, and writes only its own rows or band, so the row runner may
// run them concurrently.

#include <cstdint>

#include "engine/image_types.h"
#include "engine/morix_constants.h"
#include "engine/pixel_transfer.h"
#include "engine/render_bokeh.h"
#include "engine/work_image.h"

namespace morix {

// Rows a pass exchanges in one call where the host leaves the bands to the engine: one call per pixel row
// would cost a host that looks up its storage per call more than the copy itself.
inline constexpr int32_t kExchangeRows = 16;

// Layer rows [top, bottom) cut into the exchange's bands (WorkingRowExchange::bandRows and bandOrigin, or
// kExchangeRows from `top`).
struct ExchangeBands {
  int64_t firstCut = 0;  // the band grid's last cut at or above `top`
  int32_t bandRows = kExchangeRows;
  int64_t top = 0;
  int64_t bottom = 0;

  ExchangeBands(const WorkingRowExchange& rows, int64_t top, int64_t bottom);
  int32_t Count() const;
  // Band b's rows: [first, end).
  int64_t First(int32_t band) const;
  int64_t End(int32_t band) const;
};

// Work rows of `band` (of the work rectangle's rows) = the layer's pixels at those layer rows, from column
// workRect.left on, read straight into the work image.
void ExchangeConvertBand(WorkImage& work, const WorkingRowExchange& rows, const LayerRect& workRect,
                         const ExchangeBands& bands, int32_t band);

// Destination row j (of `destination`) = the layer's pixels at the same layer points, unchanged.
void ExchangeCopyRow(const WorkingRowExchange& rows, const IntRect& destination, int32_t j);

// Destination row j = the layer's pixels faded toward their highlight weights by `mix` (HighlightSpan).
void ExchangeHighlightOnlyRow(const WorkingRowExchange& rows, const IntRect& destination,
                              const MorixConstants& highlight, float mix, int32_t j);

// Destination rows of `band` (of the destination's rows) = the result pixels at the same layer points
// (transparent black outside `workRect`, whose size `result` has), mixed over the layer's pixels when `mix`
// < 1. With `mix` 1 the layer is not read, and the band's result pixels are clamped in place and handed over
// from `result`.
void ExchangeOutputBand(const WorkingRowExchange& rows, const IntRect& destination, const LayerRect& workRect,
                        WorkImage& result, float mix, const ExchangeBands& bands, int32_t band);

}  // namespace morix
