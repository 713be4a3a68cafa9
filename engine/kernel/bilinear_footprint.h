#pragma once

// The bilinear corner weights' footprint: where a sample at a fractional position reads and with which
// fractions. One home for the scalar passes' sampling and for the depth-of-field fill's walk.

#include <algorithm>
#include <cstdint>

#include "engine/kernel/bokeh_formulas.h"
#include "engine/runtime/work_image.h"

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
// (engine/kernel/bokeh_formulas.h), so both paths read the same pixels with the same fractions.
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

}  // namespace morix
