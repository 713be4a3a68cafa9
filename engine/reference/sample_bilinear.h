#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/api/image_types.h"
#include "engine/kernel/bilinear_footprint.h"
#include "engine/kernel/bokeh_formulas.h"
#include "engine/runtime/work_image.h"

namespace morix {

// One channel of a bilinear sample: along x on both rows, then along y.
using formulas::Bilerp;

// The bilinear sample of `image` (at least 1 x 1) at (fx, fy); pixel (x, y) sits at integer coordinates, and
// positions outside the image are clamped to its edge. Pure, thread-safe.
inline RgbaF SampleBilinear(const WorkImage& image, float fx, float fy) {
  const BilinearFootprint f = FootprintAt(fx, fy, image.width, image.height);
  const RgbaF* p = image.pixels.data();
  const RgbaF& a = p[f.i00];
  const RgbaF& b = p[f.i10];
  const RgbaF& c = p[f.i01];
  const RgbaF& d = p[f.i11];
  return {Bilerp(a.r, b.r, c.r, d.r, f.tx, f.ty), Bilerp(a.g, b.g, c.g, d.g, f.tx, f.ty),
          Bilerp(a.b, b.b, c.b, d.b, f.tx, f.ty), Bilerp(a.a, b.a, c.a, d.a, f.tx, f.ty)};
}

}  // namespace morix
