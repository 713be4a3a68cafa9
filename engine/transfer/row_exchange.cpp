/*
 * Adapts a host that exchanges float rows through callbacks to the hooks that the pixel passes
 * call. The record built here carries the exchange's address as its context, which each hook casts
 * back before calling the host. Pixels are sanitised after the host fills them and clamped before
 * it receives them.
 */
#include "engine/transfer/row_exchange.h"

#include <algorithm>

#include "engine/transfer/pixel_transfer.h"

namespace morix {
namespace {

const WorkingRowExchange& ExchangeOf(const void* context) {
  return *static_cast<const WorkingRowExchange*>(context);
}

void ReadExchangedRows(const void* context, int64_t x, int64_t y, int32_t width, int32_t rows, RgbaF* out,
                       int64_t stride) {
  const WorkingRowExchange& exchange = ExchangeOf(context);
  exchange.read(exchange.context, x, y, width, rows, out, stride);
  for (int32_t r = 0; r < rows; ++r) SanitizeWorkingSpan(out + r * stride, width);
}

// The destination lies in the host's 32-bit layer coordinates, so its points convert without loss.
void WriteExchangedRows(const void* context, int64_t x, int64_t y, int32_t width, int32_t rows, RgbaF* pixels,
                        int64_t stride, bool working) {
  const WorkingRowExchange& exchange = ExchangeOf(context);
  if (!working) {
    // Working pixels skip this because sanitising already put them within the same limits.
    for (int32_t r = 0; r < rows; ++r) ClampWorkingSpan(pixels + r * stride, width);
  }
  exchange.write(exchange.context, static_cast<int32_t>(x), static_cast<int32_t>(y), width, rows, pixels,
                 stride);
}

void ClearExchangedRow(const void* context, int64_t x, int64_t y, int32_t width) {
  const WorkingRowExchange& exchange = ExchangeOf(context);
  static const RgbaF kZeros[kStagedPixels] = {};
  // A width of 600 goes out as 256, 256 and 88 pixels; a width of 0 makes no call.
  for (int32_t i = 0; i < width; i += kStagedPixels) {
    exchange.write(exchange.context, static_cast<int32_t>(x + i), static_cast<int32_t>(y),
                   std::min(kStagedPixels, width - i), 1, kZeros, kStagedPixels);
  }
}

}  // namespace

// Keeps only the address of `exchange`, which must outlive the passes.
PixelRows RowsOfExchange(const WorkingRowExchange& exchange, const IntRect& destination) {
  PixelRows rows;
  rows.context = &exchange;
  rows.read = &ReadExchangedRows;
  rows.write = &WriteExchangedRows;
  rows.clear = &ClearExchangedRow;
  rows.destination = {destination.left, destination.top, destination.right, destination.bottom};
  // With bandRows 16 and bandOrigin 4, a range starting at row 10 has [10, 20) as its first band.
  if (exchange.bandRows > 0) {
    rows.bands = {exchange.bandRows, true, exchange.bandOrigin};
  } else {
    rows.bands = {kExchangeRows, false, 0};
  }
  return rows;
}

}  // namespace morix
