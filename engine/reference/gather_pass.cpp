/*
 * Computes the gather one pixel at a time from the three prefiltered planes. GatherRow calls
 * Gather for each pixel of its row; Gather has GatherSumsAt add up the weighted taps and passes
 * the sums to FinishGather. The planes are only read and each call writes one row, so different
 * rows can run at the same time.
 */
#include "engine/reference/gather_pass.h"

#include <algorithm>

#include "engine/kernel/bokeh_formulas.h"
#include "engine/kernel/gather_finish.h"
#include "engine/reference/sample_bilinear.h"

namespace morix {

GatherSums GatherSumsAt(const PlaneSet& planes, int32_t x, int32_t y, const MorixConstants& k, float& total) {
  const bool masked = k.threshold > 0.0f;
  const float fx = static_cast<float>(x);
  const float fy = static_cast<float>(y);
  const float outer = formulas::RedTapScale(k.spread);
  const float inner = formulas::BlueTapScale(k.spread);
  // Caps the loop at kMaxTaps, whatever count the constants carry.
  const uint32_t count = std::min<uint32_t>(k.count, kMaxTaps);

  float cr = 0.0f, cg = 0.0f, cb = 0.0f;
  float wr = 0.0f, wg = 0.0f, wb = 0.0f;
  float ar = 0.0f, ag = 0.0f, ab = 0.0f;
  float hr = 0.0f, hg = 0.0f, hb = 0.0f;
  total = 0.0f;
  for (uint32_t t = 0; t < count; ++t) {
    const Tap& tap = k.taps[t];
    // With radiusX 20 and tap.x 0.5, dx is 10: at x = 100 green samples column 110, while an outer
    // scale of 1.1 would put red at 111.
    const float dx = k.radiusX * tap.x;
    const float dy = k.radiusY * tap.y;
    // Each colour samples the planes at its own position: red pushed out by the spread, blue pulled in.
    const float rx = dx * outer + fx, ry = dy * outer + fy;
    const float gx = dx + fx, gy = dy + fy;
    const float bx = dx * inner + fx, by = dy * inner + fy;
    const RgbaF redA = SampleBilinear(planes.planeA, rx, ry);
    const RgbaF greenA = SampleBilinear(planes.planeA, gx, gy);
    const RgbaF blueA = SampleBilinear(planes.planeA, bx, by);
    const RgbaF redB = SampleBilinear(planes.planeB, rx, ry);
    const RgbaF greenB = SampleBilinear(planes.planeB, gx, gy);
    const RgbaF blueB = SampleBilinear(planes.planeB, bx, by);
    const float w = tap.weight;
    // Float addition rounds according to order, so reordering the taps can change the low bits.
    cr = cr + w * redA.r;
    cg = cg + w * greenA.g;
    cb = cb + w * blueA.b;
    wr = wr + w * redB.r;
    wg = wg + w * greenB.g;
    wb = wb + w * blueB.b;
    // Alpha is summed once per colour because each colour samples a different position.
    ar = ar + w * redA.a;
    ag = ag + w * greenA.a;
    ab = ab + w * blueA.a;
    total = total + w;
    // Without a threshold planeC isn't sampled and the highlight sums stay 0; Gather passes
    // FinishGather the same test.
    if (masked) {
      hr = hr + w * SampleBilinear(planes.planeC, rx, ry).r;
      hg = hg + w * SampleBilinear(planes.planeC, gx, gy).g;
      hb = hb + w * SampleBilinear(planes.planeC, bx, by).b;
    }
  }

  return {cr, cg, cb, wr, wg, wb, ar, ag, ab, hr, hg, hb};
}

RgbaF Gather(const PlaneSet& planes, int32_t x, int32_t y, const MorixConstants& k) {
  float total = 0.0f;
  const GatherSums sums = GatherSumsAt(planes, x, y, k, total);
  return FinishGather(sums, total, k.threshold > 0.0f);
}

void GatherRow(const PlaneSet& planes, const MorixConstants& k, WorkImage& result, int32_t y) {
  RgbaF* row = result.Row(y);
  for (int32_t x = 0; x < result.width; ++x) row[x] = Gather(planes, x, y, k);
}

}  // namespace morix
