#include "engine/fast/fast_defocus.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/defocus_finish.h"
#include "engine/parallel_rows.h"
#include "engine/reference/defocus_pass.h"

namespace morix {
namespace {

// Sources of one block share a bound on their radii, which bounds the rows their taps land on.
constexpr int32_t kBlockPixels = 32;

// One extended source row, clamped copies included: what each source deposits, its radii and depth.
struct SourceRow {
  std::vector<float> values;  // per source: colour r g b, weight r g b, highlight r g b, alpha
  std::vector<float> radiusX, radiusY, share, depth;
  std::vector<float> blockLow, blockHigh;  // per block: the least and largest radiusY

  void Fill(const PlaneSet& planes, const DefocusField& field, const MorixConstants& k, int64_t sy,
            int32_t marginX) {
    const int32_t width = field.width;
    const int32_t y = static_cast<int32_t>(std::clamp<int64_t>(sy, 0, field.height - 1));
    const int32_t count = width + 2 * marginX;
    values.resize(static_cast<size_t>(count) * 10);
    radiusX.resize(static_cast<size_t>(count));
    radiusY.resize(static_cast<size_t>(count));
    share.resize(static_cast<size_t>(count));
    depth.resize(static_cast<size_t>(count));
    const int32_t blocks = (count + kBlockPixels - 1) / kBlockPixels;
    blockLow.assign(static_cast<size_t>(blocks), INFINITY);
    blockHigh.assign(static_cast<size_t>(blocks), -INFINITY);
    for (int32_t i = 0; i < count; ++i) {
      const int32_t x = std::clamp(i - marginX, 0, width - 1);
      const auto q = static_cast<size_t>(field.Index(x, y));
      const RgbaF& a = planes.planeA.pixels[q];
      const RgbaF& b = planes.planeB.pixels[q];
      const RgbaF& c = planes.planeC.pixels[q];
      float* v = values.data() + static_cast<size_t>(i) * 10;
      v[0] = a.r, v[1] = a.g, v[2] = a.b, v[3] = b.r, v[4] = b.g, v[5] = b.b, v[6] = c.r, v[7] = c.g,
      v[8] = c.b;
      v[9] = a.a;
      const float u = field.scale[q];
      share[static_cast<size_t>(i)] = u;
      depth[static_cast<size_t>(i)] = field.depth[q];
      radiusX[static_cast<size_t>(i)] = k.radiusX * u;
      const float ry = k.radiusY * u;
      radiusY[static_cast<size_t>(i)] = ry;
      const auto block = static_cast<size_t>(i / kBlockPixels);
      blockLow[block] = std::min(blockLow[block], ry);
      blockHigh[block] = std::max(blockHigh[block], ry);
    }
  }
};

// The rows [first, last] that a deposit at py = fy - (ry * tapY) * f can touch for ry in [low, high]: float
// products are monotonic, so the ends bound every source of the block exactly.
bool BlockReaches(float fy, float tapY, float f, float low, float high, int64_t top, int64_t bottom) {
  const float a = fy - (low * tapY) * f;
  const float b = fy - (high * tapY) * f;
  const auto first = static_cast<int64_t>(std::floor(std::min(a, b)));
  const auto last = static_cast<int64_t>(std::floor(std::max(a, b))) + 1;
  return last >= top && first < bottom;
}

void AddTo(GroupSums& g, int c, float weight, const float* v, float share, bool masked) {
  g.c[c] = g.c[c] + weight * v[c];
  g.w[c] = g.w[c] + weight * v[3 + c];
  g.a[c] = g.a[c] + weight * v[9];
  g.t[c] = g.t[c] + weight;
  if (masked) g.h[c] = g.h[c] + weight * v[6 + c];
  if (c == 1) g.radius = g.radius + weight * share;
}

void SpreadBand(const PlaneSet& planes, const DefocusField& field, const MorixConstants& k, int32_t top,
                int32_t bottom, std::vector<DefocusSums>& sums) {
  const int32_t width = field.width;
  const int32_t height = field.height;
  const SpreadMargin margin = SpreadMarginOf(k);
  const bool masked = k.threshold > 0.0f;
  float scales[3];
  ChromaScales(k, scales);
  const uint32_t count = std::min<uint32_t>(k.count, kMaxTaps);
  const int32_t sources = width + 2 * margin.x;
  sums.assign(static_cast<size_t>(bottom - top) * width, DefocusSums{});

  // A source row farther than the spread's margin from the band cannot reach it.
  const int64_t firstRow = std::max<int64_t>(-int64_t{margin.y}, int64_t{top} - margin.y);
  const int64_t lastRow = std::min<int64_t>(int64_t{height} + margin.y - 1, int64_t{bottom} + margin.y);
  SourceRow row;
  for (int64_t sy = firstRow; sy <= lastRow; ++sy) {
    row.Fill(planes, field, k, sy, margin.x);
    const auto fy = static_cast<float>(sy);
    for (uint32_t t = 0; t < count; ++t) {
      const Tap& tap = k.taps[t];
      for (int c = 0; c < 3; ++c) {
        const float f = scales[c];
        for (int32_t block = 0; block * kBlockPixels < sources; ++block) {
          if (!BlockReaches(fy, tap.y, f, row.blockLow[static_cast<size_t>(block)],
                            row.blockHigh[static_cast<size_t>(block)], top, bottom))
            continue;
          const int32_t end = std::min(sources, (block + 1) * kBlockPixels);
          for (int32_t i = block * kBlockPixels; i < end; ++i) {
            const auto s = static_cast<size_t>(i);
            const float dx = row.radiusX[s] * tap.x;
            const float dy = row.radiusY[s] * tap.y;
            const float px = static_cast<float>(i - margin.x) - dx * f;
            const float py = fy - dy * f;
            const float x0f = std::floor(px);
            const float y0f = std::floor(py);
            const float tx = px - x0f;
            const float ty = py - y0f;
            const auto x0 = static_cast<int64_t>(x0f);
            const auto y0 = static_cast<int64_t>(y0f);
            const float corner[4] = {(1.0f - tx) * (1.0f - ty), tx * (1.0f - ty), (1.0f - tx) * ty, tx * ty};
            const float* v = row.values.data() + s * 10;
            const float z = row.depth[s];
            for (int n = 0; n < 4; ++n) {
              const int64_t ox = x0 + (n & 1);
              const int64_t oy = y0 + (n >> 1);
              if (corner[n] <= 0.0f || ox < 0 || oy < top || ox >= width || oy >= bottom) continue;
              DefocusSums& out = sums[static_cast<size_t>((oy - top) * width + ox)];
              GroupSums& g = z <= field.depth[static_cast<size_t>(
                                      field.Index(static_cast<int32_t>(ox), static_cast<int32_t>(oy)))]
                                 ? out.nearer
                                 : out.behind;
              AddTo(g, c, tap.weight * corner[n], v, row.share[s], masked);
            }
          }
        }
      }
    }
  }
}

}  // namespace

void FastDefocusBands(const PlaneSet& planes, const DefocusField& field, const MorixConstants& k,
                      int32_t firstBand, int32_t bandCount, WorkImage& result, std::vector<float>& radius) {
  const float total = KernelTotal(k);
  ParallelBands(bandCount, [&](int32_t b) {
    const int32_t top = (firstBand + b) * kDefocusBandRows;
    const int32_t bottom = std::min(field.height, top + kDefocusBandRows);
    if (top >= bottom) return;
    std::vector<DefocusSums> sums;
    SpreadBand(planes, field, k, top, bottom, sums);
    for (int32_t y = top; y < bottom; ++y) {
      for (int32_t x = 0; x < field.width; ++x) {
        const auto i = static_cast<size_t>(field.Index(x, y));
        result.At(x, y) = FinishDefocusPixel(sums[static_cast<size_t>((y - top) * field.width + x)], planes,
                                             field, k, total, x, y, radius[i]);
      }
    }
  });
}

}  // namespace morix
