/*
 * Scans each requested row for runs of near, greenish pixels and marks the middle of those with a
 * plausible length. Rows outside the picture are clipped away.
 */
#include "bench/quality/stem_core.h"

#include <algorithm>

namespace morix::quality {

PixelMask StemCore(const RgbImage& pinhole, const Plane& depth, float focus, RowSpan rows) {
  const int w = pinhole.width;
  PixelMask core(pinhole.Pixels(), 0);
  bool any = false;
  const auto isStem = [&](size_t i) {
    return depth.values[i] < 0.9f * focus && pinhole.rgb[i * 3 + 1] > pinhole.rgb[i * 3] + 0.1f;
  };
  for (int y = std::max(0, rows.first); y <= std::min(rows.last, pinhole.height - 1); ++y) {
    const size_t row = static_cast<size_t>(y) * static_cast<size_t>(w);
    int x = 0;
    while (x < w) {
      if (!isStem(row + static_cast<size_t>(x))) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < w && isStem(row + static_cast<size_t>(x))) ++x;
      const int length = x - start;
      // The lower limit also keeps the marks inside the run: at length 8 the middle is start + 4,
      // so start + 2 to start + 6 are set.
      if (length < 8 || length > 20) continue;
      const int middle = start + length / 2;
      for (int d = -2; d <= 2; ++d) core[row + static_cast<size_t>(middle + d)] = 1;
      any = true;
    }
  }
  // An empty mask, rather than one of zeros, lets callers test for a stem with empty().
  if (!any) core.clear();
  return core;
}

}  // namespace morix::quality
