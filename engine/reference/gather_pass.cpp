#include "engine/reference/gather_pass.h"

#include <algorithm>

#include "engine/bokeh_formulas.h"
#include "engine/gather_finish.h"
#include "engine/reference/sample_bilinear.h"

namespace morix {

RgbaF Gather(const PlaneSet& planes, int32_t x, int32_t y, const MorixConstants& k) {
  const int32_t width = planes.planeA.width;
  const int32_t height = planes.planeA.height;
  const RgbaF* a = planes.planeA.pixels.data();
  const RgbaF* b = planes.planeB.pixels.data();
  const RgbaF* c = planes.planeC.pixels.data();
  const bool masked = k.threshold > 0.0f;
  const float fx = static_cast<float>(x);
  const float fy = static_cast<float>(y);
  const float outer = formulas::RedTapScale(k.spread);
  const float inner = formulas::BlueTapScale(k.spread);
  const uint32_t count = std::min<uint32_t>(k.count, kMaxTaps);

  float cr = 0.0f, cg = 0.0f, cb = 0.0f;
  float wr = 0.0f, wg = 0.0f, wb = 0.0f;
  float ar = 0.0f, ag = 0.0f, ab = 0.0f;
  float hr = 0.0f, hg = 0.0f, hb = 0.0f;
  float total = 0.0f;
  for (uint32_t t = 0; t < count; ++t) {
    const Tap& tap = k.taps[t];
    const float dx = k.radiusX * tap.x;
    const float dy = k.radiusY * tap.y;
    const BilinearFootprint red = FootprintAt(dx * outer + fx, dy * outer + fy, width, height);
    const BilinearFootprint green = FootprintAt(dx + fx, dy + fy, width, height);
    const BilinearFootprint blue = FootprintAt(dx * inner + fx, dy * inner + fy, width, height);
    // Each sample interpolates only the channel the gather uses; per channel the arithmetic is that of
    // SampleBilinear.
    auto sample = [](const RgbaF* p, const BilinearFootprint& f, float RgbaF::*ch) {
      return Bilerp(p[f.i00].*ch, p[f.i10].*ch, p[f.i01].*ch, p[f.i11].*ch, f.tx, f.ty);
    };
    const float w = tap.weight;
    cr = cr + w * sample(a, red, &RgbaF::r);
    cg = cg + w * sample(a, green, &RgbaF::g);
    cb = cb + w * sample(a, blue, &RgbaF::b);
    wr = wr + w * sample(b, red, &RgbaF::r);
    wg = wg + w * sample(b, green, &RgbaF::g);
    wb = wb + w * sample(b, blue, &RgbaF::b);
    ar = ar + w * sample(a, red, &RgbaF::a);
    ag = ag + w * sample(a, green, &RgbaF::a);
    ab = ab + w * sample(a, blue, &RgbaF::a);
    total = total + w;
    if (masked) {
      hr = hr + w * sample(c, red, &RgbaF::r);
      hg = hg + w * sample(c, green, &RgbaF::g);
      hb = hb + w * sample(c, blue, &RgbaF::b);
    }
  }

  return FinishGather({cr, cg, cb, wr, wg, wb, ar, ag, ab, hr, hg, hb}, total, masked);
}

void GatherRow(const PlaneSet& planes, const MorixConstants& k, WorkImage& result, int32_t y) {
  RgbaF* row = result.Row(y);
  for (int32_t x = 0; x < result.width; ++x) row[x] = Gather(planes, x, y, k);
}

}  // namespace morix
