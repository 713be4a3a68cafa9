/*
 * Splits each working pixel into the three planes that the gather samples. Prefilter allocates the
 * planes and runs PrefilterRow on every row in parallel.
 */
#include "engine/reference/prefilter_pass.h"

#include "engine/kernel/prefilter_pixel.h"
#include "engine/runtime/parallel_rows.h"

namespace morix {

void PrefilterRow(const WorkImage& input, const MorixConstants& k, PlaneSet& planes, int32_t y) {
  const RgbaF* in = input.Row(y);
  RgbaF* outA = planes.planeA.Row(y);
  RgbaF* outB = planes.planeB.Row(y);
  RgbaF* outC = planes.planeC.Row(y);
  for (int32_t x = 0; x < input.width; ++x) {
    // The pixel depends only on its own input and `k`, so rows need no order.
    const PrefilteredPixel q = PrefilterPixel(in[x], k);
    outA[x] = q.a;
    outB[x] = q.b;
    outC[x] = q.c;
  }
}

PlaneSet Prefilter(const WorkImage& input, const MorixConstants& k) {
  // All three planes must exist before the rows start writing into them.
  PlaneSet planes{WorkImage(input.width, input.height), WorkImage(input.width, input.height),
                  WorkImage(input.width, input.height)};
  ParallelRows(input.height, [&](int32_t y) { PrefilterRow(input, k, planes, y); });
  return planes;
}

}  // namespace morix
