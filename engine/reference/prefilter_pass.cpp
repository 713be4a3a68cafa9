#include "engine/reference/prefilter_pass.h"

#include "engine/bokeh_formulas.h"
#include "engine/highlight.h"
#include "engine/parallel_rows.h"

namespace morix {

void PrefilterRow(const WorkImage& input, const MorixConstants& k, PlaneSet& planes, int32_t y) {
  const RgbaF* in = input.Row(y);
  RgbaF* outA = planes.planeA.Row(y);
  RgbaF* outB = planes.planeB.Row(y);
  RgbaF* outC = planes.planeC.Row(y);
  const bool boosted = k.gain > 0.0f;
  const bool masked = k.threshold > 0.0f;
  for (int32_t x = 0; x < input.width; ++x) {
    const RgbaF p = in[x];
    float kR = formulas::kBaseBoost;
    float kG = formulas::kBaseBoost;
    float kB = formulas::kBaseBoost;
    if (boosted) {
      kR = HighlightBoost(p.r, p.a, k.gain);
      kG = HighlightBoost(p.g, p.a, k.gain);
      kB = HighlightBoost(p.b, p.a, k.gain);
    }
    const float h = masked ? HighlightWeight(p, k) : 1.0f;
    outA[x] = {p.r * kR, p.g * kG, p.b * kB, p.a};
    outB[x] = {p.a * kR, p.a * kG, p.a * kB, 0.0f};
    outC[x] = {p.a * kR * h, p.a * kG * h, p.a * kB * h, 0.0f};
  }
}

PlaneSet Prefilter(const WorkImage& input, const MorixConstants& k) {
  PlaneSet planes{WorkImage(input.width, input.height), WorkImage(input.width, input.height),
                  WorkImage(input.width, input.height)};
  ParallelRows(input.height, [&](int32_t y) { PrefilterRow(input, k, planes, y); });
  return planes;
}

}  // namespace morix
