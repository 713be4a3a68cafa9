/*
 * Spreads the sources into each band's own sums, then fills and finishes that band's pixels on the
 * same thread, so bands share no sums.
 */
#include "engine/fast/fast_defocus.h"

#include <algorithm>

#include "engine/defocus_finish.h"
#include "engine/fast/defocus_fill.h"
#include "engine/parallel_rows.h"

namespace morix {

void FastDefocusBands(const DefocusSources& sources, const DefocusField& field, const MorixConstants& k,
                      const SortedTaps& taps, int32_t firstBand, int32_t bandCount, WorkImage& result,
                      std::vector<float>& radius) {
  const bool masked = k.threshold > 0.0f;
  ParallelBands(bandCount, [&](int32_t b) {
    const int32_t top = (firstBand + b) * kDefocusBandRows;
    const int32_t bottom = std::min(field.height, top + kDefocusBandRows);
    // With 40 rows, band 2 covers rows 32 to 39 and band 3, starting at 48, is skipped.
    if (top >= bottom) return;
    BandSums band(field, top, bottom - top);
    SpreadIntoBand(sources, field, k, taps, band);
    for (int32_t y = top; y < bottom; ++y) {
      for (int32_t x = 0; x < field.width; ++x) {
        DefocusSums s = band.At(x, y);
        // The costly gather runs only where no green weight arrived from behind and the nearer
        // group leaves part of the pixel open.
        if (!(s.behind.t[1] > 0.0f) && NearerShare(s, taps.total) < 1.0f)
          s.behind = FillFromBehindSources(sources, field, k, x, y);
        result.At(x, y) =
            FinishDefocus(s, taps.total, masked, radius[static_cast<size_t>(field.Index(x, y))]);
      }
    }
  });
}

}  // namespace morix
