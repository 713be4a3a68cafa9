#include "engine/row_exchange.h"

#include <algorithm>

#include "engine/highlight_only.h"

namespace morix {
namespace {

// Pixels staged at once by the rows that go through a buffer of their own: 4 KiB a buffer, on the stack.
constexpr int32_t kStagedPixels = 256;

// out = the layer's working pixels at layer row y, columns [x, x + count).
void ReadStaged(const WorkingRowExchange& rows, int64_t x, int64_t y, int32_t count, RgbaF* out) {
  rows.read(rows.context, x, y, count, 1, out, count);
  SanitizeWorkingSpan(out, count);
}

void WriteTransparent(const WorkingRowExchange& rows, int32_t x, int32_t y, int32_t width) {
  static const RgbaF kZeros[kStagedPixels] = {};
  for (int32_t i = 0; i < width; i += kStagedPixels) {
    rows.write(rows.context, x + i, y, std::min(kStagedPixels, width - i), 1, kZeros, kStagedPixels);
  }
}

// One destination row mixed over the layer: columns [first, last) over result pixels from `inside` on, the
// others over transparent black.
void MixRow(const WorkingRowExchange& rows, int32_t x, int32_t y, int32_t width, int32_t first, int32_t last,
            const RgbaF* inside, float mix) {
  RgbaF staged[kStagedPixels];
  for (int32_t i = 0; i < width;) {
    // Each stage lies wholly before, inside or after the result's columns.
    const int32_t stop = i < first ? first : i < last ? last : width;
    const int32_t count = std::min(kStagedPixels, stop - i);
    ReadStaged(rows, int64_t{x} + i, y, count, staged);
    const bool over = i >= first && i < last;
    for (int32_t q = 0; q < count; ++q)
      staged[q] = Mix(over ? inside[i - first + q] : RgbaF{}, staged[q], mix);
    ClampWorkingSpan(staged, count);
    rows.write(rows.context, x + i, y, count, 1, staged, count);
    i += count;
  }
}

}  // namespace

ExchangeBands::ExchangeBands(const WorkingRowExchange& rows, int64_t t, int64_t b) : top(t), bottom(b) {
  if (rows.bandRows > 0) {
    bandRows = rows.bandRows;
    // The cut at or above `top`, rounding toward minus infinity.
    const int64_t offset = top - rows.bandOrigin;
    const int64_t below = offset >= 0 ? offset / bandRows : -((-offset + bandRows - 1) / bandRows);
    firstCut = rows.bandOrigin + below * bandRows;
  } else {
    firstCut = top;
  }
}

int32_t ExchangeBands::Count() const {
  if (bottom <= top) return 0;
  return static_cast<int32_t>((bottom - firstCut + bandRows - 1) / bandRows);
}

int64_t ExchangeBands::First(int32_t band) const {
  return std::max(top, firstCut + int64_t{band} * bandRows);
}

int64_t ExchangeBands::End(int32_t band) const {
  return std::min(bottom, firstCut + (int64_t{band} + 1) * bandRows);
}

void ExchangeConvertBand(WorkImage& work, const WorkingRowExchange& rows, const LayerRect& workRect,
                         const ExchangeBands& bands, int32_t band) {
  const auto y = static_cast<int32_t>(bands.First(band) - workRect.top);
  const auto count = static_cast<int32_t>(bands.End(band) - bands.First(band));
  rows.read(rows.context, workRect.left, workRect.top + y, work.width, count, work.Row(y), work.width);
  for (int32_t r = y; r < y + count; ++r) SanitizeWorkingSpan(work.Row(r), work.width);
}

void ExchangeCopyRow(const WorkingRowExchange& rows, const IntRect& destination, int32_t j) {
  const int32_t y = destination.top + j;
  const int32_t width = destination.right - destination.left;
  RgbaF staged[kStagedPixels];
  for (int32_t i = 0; i < width; i += kStagedPixels) {
    // Working pixels are already what a float buffer stores.
    const int32_t count = std::min(kStagedPixels, width - i);
    ReadStaged(rows, int64_t{destination.left} + i, y, count, staged);
    rows.write(rows.context, destination.left + i, y, count, 1, staged, count);
  }
}

void ExchangeHighlightOnlyRow(const WorkingRowExchange& rows, const IntRect& destination,
                              const MorixConstants& highlight, float mix, int32_t j) {
  const int32_t y = destination.top + j;
  const int32_t width = destination.right - destination.left;
  RgbaF read[kStagedPixels];
  RgbaF out[kStagedPixels];
  for (int32_t i = 0; i < width; i += kStagedPixels) {
    const int32_t count = std::min(kStagedPixels, width - i);
    ReadStaged(rows, int64_t{destination.left} + i, y, count, read);
    HighlightSpan(read, count, highlight, mix, out);
    ClampWorkingSpan(out, count);
    rows.write(rows.context, destination.left + i, y, count, 1, out, count);
  }
}

void ExchangeOutputBand(const WorkingRowExchange& rows, const IntRect& destination, const LayerRect& workRect,
                        WorkImage& result, float mix, const ExchangeBands& bands, int32_t band) {
  const int32_t width = destination.right - destination.left;
  const auto top = static_cast<int32_t>(bands.First(band));
  const auto count = static_cast<int32_t>(bands.End(band) - bands.First(band));
  // Destination columns [first, last) show result pixels, the others transparent black.
  const int64_t left = workRect.left - destination.left;
  const auto first = static_cast<int32_t>(std::clamp<int64_t>(left, 0, width));
  const auto last =
      static_cast<int32_t>(std::clamp<int64_t>(workRect.right - destination.left, first, width));
  const auto insideOf = [&](int32_t y) -> RgbaF* {
    if (y < workRect.top || y >= workRect.bottom || first == last) return nullptr;
    return result.Row(static_cast<int32_t>(y - workRect.top)) + (first - left);
  };

  if (mix < 1.0f) {
    for (int32_t y = top; y < top + count; ++y) {
      const RgbaF* inside = insideOf(y);
      MixRow(rows, destination.left, y, width, inside != nullptr ? first : 0, inside != nullptr ? last : 0,
             inside, mix);
    }
    return;
  }
  // The result is not read again after this pass, so its pixels are clamped where they are and handed over
  // from there: in one call for the band where the result covers it whole.
  const bool covered =
      first == 0 && last == width && insideOf(top) != nullptr && insideOf(top + count - 1) != nullptr;
  for (int32_t y = top; y < top + count; ++y) {
    RgbaF* inside = insideOf(y);
    if (inside == nullptr) {
      WriteTransparent(rows, destination.left, y, width);
      continue;
    }
    ClampWorkingSpan(inside, last - first);
    if (covered) continue;
    WriteTransparent(rows, destination.left, y, first);
    rows.write(rows.context, destination.left + first, y, last - first, 1, inside, last - first);
    WriteTransparent(rows, destination.left + last, y, width - last);
  }
  if (covered) rows.write(rows.context, destination.left, top, width, count, insideOf(top), result.width);
}

}  // namespace morix
