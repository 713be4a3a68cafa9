/*
 * Turns depth into blur radii and finds the pixels near abrupt changes of radius. EdgeBand chains
 * two steps: DepthEdges marks both sides of each jump, then Dilate grows the marks by a Euclidean
 * distance, built from a one-dimensional transform run over columns and then rows. Planes and
 * masks are row-major, index y * width + x.
 */
#include "bench/quality/depth_band.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace morix::quality {
namespace {

// The one-dimensional squared distance transform of a sampled function (the lower envelope of parabolas
// rooted at each sample): out[q] = min over p of (q - p)^2 + f[p].
void DistanceTransform1d(const std::vector<double>& f, std::vector<double>& out) {
  const int n = static_cast<int>(f.size());
  std::vector<int> roots(static_cast<size_t>(n));
  std::vector<double> bounds(static_cast<size_t>(n) + 1);
  // k is the last parabola in the envelope, -1 while there is none. Parabola j, rooted at
  // roots[j], is the lowest from bounds[j] to bounds[j + 1].
  int k = -1;
  for (int q = 0; q < n; ++q) {
    // An infinite sample can't win the minimum, and two of them would make the crossing below inf
    // - inf, a NaN.
    if (!std::isfinite(f[static_cast<size_t>(q)])) continue;
    double s = -std::numeric_limits<double>::infinity();
    while (k >= 0) {
      const int p = roots[static_cast<size_t>(k)];
      const double dq = q;
      const double dp = p;
      // Where the parabolas of p and q cross: for p = 0 and q = 4, both with f = 0, s = 16 / 8 =
      // 2. If that lies at or before the start of p's range, q hides p entirely and p is dropped.
      s = ((f[static_cast<size_t>(q)] + dq * dq) - (f[static_cast<size_t>(p)] + dp * dp)) / (2.0 * (dq - dp));
      if (s > bounds[static_cast<size_t>(k)]) break;
      --k;
    }
    ++k;
    roots[static_cast<size_t>(k)] = q;
    bounds[static_cast<size_t>(k)] = k == 0 ? -std::numeric_limits<double>::infinity() : s;
    bounds[static_cast<size_t>(k) + 1] = std::numeric_limits<double>::infinity();
  }
  out.assign(static_cast<size_t>(n), std::numeric_limits<double>::infinity());
  // Without a finite sample there is no root to read, and out stays infinite.
  if (k < 0) return;
  int j = 0;
  // q only grows, so j never has to step back, and the infinite last bound stops it at k.
  for (int q = 0; q < n; ++q) {
    while (bounds[static_cast<size_t>(j) + 1] < q) ++j;
    const int p = roots[static_cast<size_t>(j)];
    const double d = q - p;
    out[static_cast<size_t>(q)] = d * d + f[static_cast<size_t>(p)];
  }
}

}  // namespace

Plane BlurRadius(const Plane& z, float focus, float radius) {
  Plane out{z.width, z.height, std::vector<float>(z.values.size())};
  for (size_t i = 0; i < z.values.size(); ++i) {
    const float depth = z.values[i];
    // With focus 2, depth 4 gives a share of 0.5, while depth 0.5 gives 3, which the next line
    // caps at 1.
    const float share = depth > 0.0f ? std::fabs(1.0f - focus / depth) : 1.0f;
    out.values[i] = radius * std::min(1.0f, share);
  }
  return out;
}

PixelMask DepthEdges(const Plane& radius, float step) {
  const int w = radius.width;
  const int h = radius.height;
  PixelMask edges(radius.values.size(), 0);
  const auto at = [&](int x, int y) { return radius.values[static_cast<size_t>(y) * w + x]; };
  for (int y = 0; y < h; ++y) {
    // Looking only right and down still tests each neighbouring pair once, because a jump marks
    // both its pixels.
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      if (x + 1 < w && std::fabs(at(x, y) - at(x + 1, y)) >= step) edges[i] = edges[i + 1] = 1;
      if (y + 1 < h && std::fabs(at(x, y) - at(x, y + 1)) >= step) edges[i] = edges[i + w] = 1;
    }
  }
  return edges;
}

PixelMask Dilate(const PixelMask& seeds, int width, int height, float reach) {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> grid(seeds.size());
  for (size_t i = 0; i < seeds.size(); ++i) grid[i] = seeds[i] != 0 ? 0.0 : inf;
  std::vector<double> line;
  std::vector<double> out;
  for (int x = 0; x < width; ++x) {
    line.resize(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) line[static_cast<size_t>(y)] = grid[static_cast<size_t>(y) * width + x];
    DistanceTransform1d(line, out);
    for (int y = 0; y < height; ++y) grid[static_cast<size_t>(y) * width + x] = out[static_cast<size_t>(y)];
  }
  // The row pass takes the column results as its f: a seed 3 columns and 4 rows away leaves 16
  // after the columns and 9 + 16 = 25 after the rows, just within a reach of 5.
  for (int y = 0; y < height; ++y) {
    line.assign(grid.begin() + static_cast<ptrdiff_t>(y) * width,
                grid.begin() + static_cast<ptrdiff_t>(y + 1) * width);
    DistanceTransform1d(line, out);
    std::copy(out.begin(), out.end(), grid.begin() + static_cast<ptrdiff_t>(y) * width);
  }
  const double limit = double{reach} * reach;
  PixelMask band(seeds.size(), 0);
  for (size_t i = 0; i < grid.size(); ++i) band[i] = grid[i] <= limit ? 1 : 0;
  return band;
}

PixelMask EdgeBand(const Plane& blurRadius, float radius) {
  return Dilate(DepthEdges(blurRadius, 0.2f * radius), blurRadius.width, blurRadius.height, radius);
}

PixelMask InFocus(const Plane& blurRadius, float limit) {
  PixelMask mask(blurRadius.values.size(), 0);
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = blurRadius.values[i] < limit ? 1 : 0;
  return mask;
}

// b is read at every index of a, so the two need the same size; an empty mask has no special
// meaning here.
PixelMask Both(const PixelMask& a, const PixelMask& b) {
  PixelMask out(a.size(), 0);
  for (size_t i = 0; i < a.size(); ++i) out[i] = (a[i] != 0 && b[i] != 0) ? 1 : 0;
  return out;
}

}  // namespace morix::quality
