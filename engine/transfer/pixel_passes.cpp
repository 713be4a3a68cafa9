#include "engine/transfer/pixel_passes.h"

#include <algorithm>

#include "engine/fast/per_set.h"
#include "engine/runtime/parallel_rows.h"
#include "engine/transfer/highlight_only.h"
#include "engine/transfer/pixel_transfer.h"

namespace morix {
namespace {

// Layer rows [top, bottom) cut into the bands of a grid.
struct Bands {
  int64_t firstCut = 0;  // the grid's last cut at or above `top`
  int32_t rows = 1;
  int64_t top = 0;
  int64_t bottom = 0;

  Bands(const BandGrid& grid, int64_t t, int64_t b)
      : firstCut(t), rows(std::max(grid.rows, 1)), top(t), bottom(b) {
    if (grid.hasOrigin) {
      // The cut at or above `top`, rounding toward minus infinity.
      const int64_t offset = top - grid.origin;
      const int64_t below = offset >= 0 ? offset / rows : -((-offset + rows - 1) / rows);
      firstCut = grid.origin + below * rows;
    }
  }
  int32_t Count() const {
    if (bottom <= top) return 0;
    return static_cast<int32_t>((bottom - firstCut + rows - 1) / rows);
  }
  int64_t First(int32_t band) const { return std::max(top, firstCut + int64_t{band} * rows); }
  int64_t End(int32_t band) const { return std::min(bottom, firstCut + (int64_t{band} + 1) * rows); }
};

// Calls body(first, end) for the rows [first, end) of every band of [top, bottom), on the render's threads.
template <class Body>
void ForEachBand(const BandGrid& grid, int64_t top, int64_t bottom, const Body& body) {
  const Bands bands(grid, top, bottom);
  const auto band = [&](int32_t b) { body(bands.First(b), bands.End(b)); };
  if (bands.rows == 1) {
    ParallelRows(bands.Count(), band);
  } else {
    ParallelBands(bands.Count(), band);
  }
}

int32_t WidthOf(const LayerRect& rect) {
  return static_cast<int32_t>(rect.right - rect.left);
}

// out[x] = Mix(b[x], s[x], m), with b transparent black throughout when kHasResult is false.
template <bool kHasResult>
MORIX_ALWAYS_INLINE void MixSpan(const RgbaF* __restrict b, const RgbaF* __restrict s, int32_t count, float m,
                                 RgbaF* __restrict out) {
  for (int32_t x = 0; x < count; ++x) out[x] = Mix(kHasResult ? b[x] : RgbaF{}, s[x], m);
}
MORIX_VECTOR_FUNCTION(void, MixResultSpan,
                      (const RgbaF* __restrict b, const RgbaF* __restrict s, int32_t count, float m,
                       RgbaF* __restrict out),
                      (b, s, count, m, out)) {
  MixSpan<true>(b, s, count, m, out);
}
MORIX_VECTOR_FUNCTION(void, MixSourceSpan,
                      (const RgbaF* __restrict s, int32_t count, float m, RgbaF* __restrict out),
                      (s, count, m, out)) {
  MixSpan<false>(nullptr, s, count, m, out);
}

// Destination row y mixed over the source: columns [first, last) over result pixels from `inside` on, the
// others over transparent black.
void MixRow(const PixelRows& rows, int64_t y, int32_t first, int32_t last, const RgbaF* inside, float mix) {
  const int64_t left = rows.destination.left;
  const int32_t width = WidthOf(rows.destination);
  RgbaF read[kStagedPixels];
  RgbaF out[kStagedPixels];
  for (int32_t i = 0; i < width;) {
    // Each stage lies wholly before, inside or after the result's columns.
    const int32_t stop = i < first ? first : i < last ? last : width;
    const int32_t count = std::min(kStagedPixels, stop - i);
    rows.read(rows.context, left + i, y, count, 1, read, count);
    if (i >= first && i < last) {
      MixResultSpan(inside + (i - first), read, count, mix, out);
    } else {
      MixSourceSpan(read, count, mix, out);
    }
    rows.write(rows.context, left + i, y, count, 1, out, count, false);
    i += count;
  }
}

// Every destination row through staged spans: the source's span changed by `change`, which returns the
// finished span; `working` says that it gives working pixels (write's argument).
template <class Change>
void StagedPass(const PixelRows& rows, bool working, const Change& change) {
  const int64_t left = rows.destination.left;
  const int32_t width = WidthOf(rows.destination);
  ForEachBand(rows.bands, rows.destination.top, rows.destination.bottom, [&](int64_t first, int64_t end) {
    RgbaF read[kStagedPixels];
    RgbaF out[kStagedPixels];
    for (int64_t y = first; y < end; ++y) {
      for (int32_t i = 0; i < width; i += kStagedPixels) {
        const int32_t count = std::min(kStagedPixels, width - i);
        rows.read(rows.context, left + i, y, count, 1, read, count);
        RgbaF* finished = change(read, count, out);
        rows.write(rows.context, left + i, y, count, 1, finished, count, working);
      }
    }
  });
}

}  // namespace

void ConvertPass(const PixelRows& rows, WorkImage& work, const LayerRect& workRect) {
  ForEachBand(rows.bands, workRect.top, workRect.top + work.height, [&](int64_t first, int64_t end) {
    const auto y = static_cast<int32_t>(first - workRect.top);
    rows.read(rows.context, workRect.left, first, work.width, static_cast<int32_t>(end - first), work.Row(y),
              work.width);
  });
}

void CopyPass(const PixelRows& rows) {
  StagedPass(rows, true, [](RgbaF* read, int32_t, RgbaF*) { return read; });
}

void HighlightOnlyPass(const PixelRows& rows, const MorixConstants& highlight, float mix) {
  StagedPass(rows, false, [&](const RgbaF* read, int32_t count, RgbaF* out) {
    HighlightSpan(read, count, highlight, mix, out);
    return out;
  });
}

void OutputPass(const PixelRows& rows, const LayerRect& workRect, WorkImage& result, float mix) {
  const LayerRect& destination = rows.destination;
  const int32_t width = WidthOf(destination);
  // Destination columns [first, last) show result pixels, the others transparent black.
  const int64_t left = workRect.left - destination.left;
  const auto first = static_cast<int32_t>(std::clamp<int64_t>(left, 0, width));
  const auto last =
      static_cast<int32_t>(std::clamp<int64_t>(workRect.right - destination.left, first, width));
  const auto insideOf = [&](int64_t y) -> RgbaF* {
    if (y < workRect.top || y >= workRect.bottom || first == last) return nullptr;
    return result.Row(static_cast<int32_t>(y - workRect.top)) + (first - left);
  };

  ForEachBand(rows.bands, destination.top, destination.bottom, [&](int64_t top, int64_t end) {
    if (mix < 1.0f) {
      for (int64_t y = top; y < end; ++y) {
        const RgbaF* inside = insideOf(y);
        MixRow(rows, y, inside != nullptr ? first : 0, inside != nullptr ? last : 0, inside, mix);
      }
      return;
    }
    // The result is handed over from where it is: in one call for a band that it covers whole.
    if (first == 0 && last == width && insideOf(top) != nullptr && insideOf(end - 1) != nullptr) {
      rows.write(rows.context, destination.left, top, width, static_cast<int32_t>(end - top), insideOf(top),
                 result.width, false);
      return;
    }
    for (int64_t y = top; y < end; ++y) {
      RgbaF* inside = insideOf(y);
      if (inside == nullptr) {
        rows.clear(rows.context, destination.left, y, width);
        continue;
      }
      rows.clear(rows.context, destination.left, y, first);
      rows.write(rows.context, destination.left + first, y, last - first, 1, inside, last - first, false);
      rows.clear(rows.context, destination.left + last, y, width - last);
    }
  });
}

}  // namespace morix
