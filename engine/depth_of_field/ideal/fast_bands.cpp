/*
 * Renders the per-pixel blur in blocks of row bands, then smooths the result along X and Y. Each
 * band gathers the spread sources into sums of its own and finishes only its own rows, so bands
 * share nothing they write. Finishing also fills the radius plane, which both smoothing passes
 * read, so every band must be done before they start.
 */
#include "engine/depth_of_field/ideal/fast_bands.h"

#include <algorithm>

#include "engine/depth_of_field/ideal/fast_fill.h"
#include "engine/depth_of_field/ideal/finish.h"
#include "engine/depth_of_field/ideal/varying_blur.h"
#include "engine/runtime/parallel_rows.h"

namespace morix {

void FastDefocusBands(const DefocusSources& sources, const DefocusField& field, const MorixConstants& k,
                      const SortedTaps& taps, int32_t firstBand, int32_t bandCount, WorkImage& result,
                      std::vector<float>& radius) {
  const bool masked = k.threshold > 0.0f;
  ParallelBands(bandCount, [&](int32_t b) {
    const int32_t top = (firstBand + b) * kDefocusBandRows;
    const int32_t bottom = std::min(field.height, top + kDefocusBandRows);
    // Bands past the last row have nothing to do.
    if (top >= bottom) return;
    BandSums band(field, top, bottom - top);
    SpreadIntoBand(sources, field, k, taps, band);
    for (int32_t y = top; y < bottom; ++y) {
      for (int32_t x = 0; x < field.width; ++x) {
        DefocusSums s = band.At(x, y);
        // The fill walk runs the pixel's whole kernel, so it is kept for pixels where the spread
        // left no green tap weight behind and the nearer share does not reach 1.
        if (!(s.behind.t[1] > 0.0f) && NearerShare(s, taps.total) < 1.0f)
          s.behind = FillFromBehindSources(sources, field, k, x, y);
        result.At(x, y) =
            FinishDefocus(s, taps.total, masked, radius[static_cast<size_t>(field.Index(x, y))]);
      }
    }
  });
}

namespace {

// Bands of the spread between two abort queries: two for each of the row runner's six threads.
constexpr int32_t kBandsPerQuery = 12;

}  // namespace

bool RenderSpreadFast(WorkImage& input, const DefocusField& field, const MorixConstants& k,
                      const SourceFrame& frame, WorkImage& result) {
  std::vector<float> radius;
  {
    // The sources go before the smoothing blur takes its scratch.
    const DefocusSources sources = MakeDefocusSources(input, field, k);
    const SortedTaps taps = SortTapsByY(k);
    result = WorkImage(field.width, field.height, WorkImage::kUnwritten);
    radius.resize(result.pixels.size());
    // Rounded up so that a partial last band counts: 1080 rows make 68 bands, the last with 8
    // rows. With a query they run as six blocks, five of 12 bands and one of 8.
    const int32_t bands = (field.height + kDefocusBandRows - 1) / kDefocusBandRows;
    // Without a query the frame is one block: each block starts and joins the workers again.
    const int32_t step = frame.abortCheck != nullptr ? kBandsPerQuery : std::max(bands, 1);
    for (int32_t first = 0; first < bands; first += step) {
      // Stopping here leaves the later bands of the result unwritten, since it was allocated
      // without clearing.
      if (AbortRequested(frame)) return false;
      FastDefocusBands(sources, field, k, taps, first, std::min(step, bands - first), result, radius);
    }
  }
  PixelVector scratch;
  if (AbortRequested(frame)) return false;
  VaryingBlurAxis(result, radius, k, BlurKind::Smooth, Axis::X, scratch);
  if (AbortRequested(frame)) return false;
  VaryingBlurAxis(result, radius, k, BlurKind::Smooth, Axis::Y, scratch);
  return true;
}

}  // namespace morix
