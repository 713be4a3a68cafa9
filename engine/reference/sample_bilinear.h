#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/bokeh_formulas.h"
#include "engine/image_types.h"
#include "engine/work_image.h"

namespace morix {

// Where a bilinear sample at a fractional position reads: the four neighbour indices and the fractions.
struct BilinearFootprint {
  int64_t i00 = 0;  // (x0, y0)
  int64_t i10 = 0;  // (x1, y0)
  int64_t i01 = 0;  // (x0, y1)
  int64_t i11 = 0;  // (x1, y1)
  float tx = 0.0f;
  float ty = 0.0f;
};

// The footprint of position (fx, fy) in a `width` x `height` image (both at least 1). The position is clamped
// to the image, so a sample outside repeats the nearest edge pixel. Pure. The steps are the shader's too
// (engine/bokeh_formulas.h), so both paths read the same pixels with the same fractions.
inline BilinearFootprint FootprintAt(float fx, float fy, int32_t width, int32_t height) {
  using namespace formulas;
  fx = EdgeClampedPosition(fx, static_cast<float>(width - 1));
  fy = EdgeClampedPosition(fy, static_cast<float>(height - 1));
  const int32_t x0 = LowerPixel(fx, width - 1);
  const int32_t y0 = LowerPixel(fy, height - 1);
  const int32_t x1 = std::min(x0 + 1, width - 1);
  const int32_t y1 = std::min(y0 + 1, height - 1);
  BilinearFootprint f;
  f.tx = PixelFraction(fx, x0);
  f.ty = PixelFraction(fy, y0);
  f.i00 = WorkImage::Index(x0, y0, width);
  f.i10 = WorkImage::Index(x1, y0, width);
  f.i01 = WorkImage::Index(x0, y1, width);
  f.i11 = WorkImage::Index(x1, y1, width);
  return f;
}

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
