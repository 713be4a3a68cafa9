#include "engine/depth_of_field/ideal/fast_spread.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>

// The eight- and sixteen-float vectors below pass between always-inlined helpers only, never across a call,
// so the narrower copies' note that they would be passed differently without AVX does not apply.
#if defined(__clang__)
#if __has_warning("-Wpsabi")
#pragma clang diagnostic ignored "-Wpsabi"
#endif
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

#include "engine/fast/per_set.h"
#include "engine/fast/simd/generic_vectors.h"

namespace morix {
namespace {

// The spread's vectors (simd/generic_vectors.h), which every copy of the spread compiles to its own
// instruction set's registers.
using Vec8 = simd::Floats8;
using Int8 = simd::Ints8;
using Vec16 = simd::Floats16;
constexpr int32_t kLanes = 8;

MORIX_ALWAYS_INLINE Vec8 Load8(const float* p) {
  Vec8 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
MORIX_ALWAYS_INLINE void Store8(float* p, Vec8 v) {
  std::memcpy(p, &v, sizeof v);
}
MORIX_ALWAYS_INLINE Vec16 Load16(const float* p) {
  Vec16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
MORIX_ALWAYS_INLINE void Store16(float* p, Vec16 v) {
  std::memcpy(p, &v, sizeof v);
}

// std::floor lane by lane (the positions are far inside int32's range), and the same as whole numbers.
MORIX_ALWAYS_INLINE Vec8 Floor8(Vec8 x, Int8& whole) {
  const Int8 truncated = __builtin_convertvector(x, Int8);
  const Vec8 t = __builtin_convertvector(truncated, Vec8);
  const Int8 above = x < t;  // -1 where truncation went up, below a negative fraction
  whole = truncated + above;
  return t + __builtin_convertvector(above, Vec8);
}

// Each tap's upper-left landing pixel and its four bilinear weights (times the tap's weight) per colour, for
// a run of taps of one source, eight taps at a time: the reference's arithmetic, lane by lane. Room for the
// largest run rounded up to whole vectors.
struct Footprints {
  static constexpr int32_t kRoom = (kMaxTaps + kLanes - 1) / kLanes * kLanes;
  alignas(64) int32_t x0[3][kRoom];
  alignas(64) int32_t y0[3][kRoom];
  alignas(64) float w[3][4][kRoom];  // corners upper left, upper right, lower left, lower right
};

MORIX_ALWAYS_INLINE void FootprintsOf(const float* tapX, const float* tapY, const float* tapW, int32_t n,
                                      float fx, float fy, float rx, float ry, float f, int c,
                                      Footprints& fp) {
  for (int32_t t = 0; t < n; t += kLanes) {
    const Vec8 px = fx - (rx * Load8(tapX + t)) * f;
    const Vec8 py = fy - (ry * Load8(tapY + t)) * f;
    Int8 x0;
    Int8 y0;
    const Vec8 tx = px - Floor8(px, x0);
    const Vec8 ty = py - Floor8(py, y0);
    const Vec8 w = Load8(tapW + t);
    std::memcpy(fp.x0[c] + t, &x0, sizeof x0);
    std::memcpy(fp.y0[c] + t, &y0, sizeof y0);
    Store8(fp.w[c][0] + t, w * ((1.0f - tx) * (1.0f - ty)));
    Store8(fp.w[c][1] + t, w * (tx * (1.0f - ty)));
    Store8(fp.w[c][2] + t, w * ((1.0f - tx) * ty));
    Store8(fp.w[c][3] + t, w * (tx * ty));
  }
}

MORIX_ALWAYS_INLINE float LandingRow(float fy, float ry, float tapY, float f) {
  return std::floor(fy - (ry * tapY) * f);
}

// The first tap in [lo, hi) whose landing row lies above `row` (rows fall as the sorted taps' y rises).
MORIX_ALWAYS_INLINE int32_t FirstAbove(const float* tapY, int32_t lo, int32_t hi, float fy, float ry, float f,
                                       float row) {
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (LandingRow(fy, ry, tapY[mid], f) >= row)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// The group plane of padded pixel o for a source at depth z: nearer (its depth or nearer) or behind.
MORIX_ALWAYS_INLINE float* PixelSums(float* sums, int64_t groupFloats, const float* depth, int64_t o,
                                     float z) {
  return sums + (z <= depth[o] ? 0 : groupFloats) + o * BandSums::kLanes;
}

// What a source deposits per unit of weight, spread over a pixel's lanes, one vector per colour: that
// colour's colour, weight, alpha and 1 in its own four lanes, its highlight weight in its highlight lane and,
// for green, the share in the last; zeros elsewhere, which add nothing.
struct SourceVectors {
  Vec16 colour[3];
};

MORIX_ALWAYS_INLINE SourceVectors VectorsOf(const float* s, float u, bool masked) {
  SourceVectors out;
  for (int c = 0; c < 3; ++c) {
    Vec16 v = {};
    v[4 * c + 0] = s[DefocusSources::kColour + c];
    v[4 * c + 1] = s[DefocusSources::kWeight + c];
    v[4 * c + 2] = s[DefocusSources::kAlpha];
    v[4 * c + 3] = 1.0f;
    if (masked) v[12 + c] = s[DefocusSources::kHighlight + c];
    if (c == 1) v[15] = u;
    out.colour[c] = v;
  }
  return out;
}

MORIX_ALWAYS_INLINE bool InBand(int32_t x0, int32_t y0, int32_t top, int32_t rows, int32_t width) {
  return static_cast<uint32_t>(x0 + 1) <= static_cast<uint32_t>(width) &&
         static_cast<uint32_t>(y0 - top + 1) <= static_cast<uint32_t>(rows);
}

MORIX_VECTOR_FUNCTION(void, SpreadSources,
                      (const DefocusSources& sources, const DefocusField& field, const MorixConstants& k,
                       const SortedTaps& taps, BandSums& band, Footprints& fp),
                      (sources, field, k, taps, band, fp)) {
  const int32_t width = field.width;
  const int32_t height = field.height;
  const int32_t top = band.top;
  const int32_t rows = band.rows;
  const int32_t bottom = top + rows;
  const SpreadMargin margin = SpreadMarginOf(k);
  const bool masked = sources.masked;
  float scales[3];
  ChromaScales(k, scales);
  const int32_t count = taps.count;
  const float reachScale = 1.0f + k.spread;
  const int64_t groupFloats = band.groupFloats;
  const int64_t pitch = band.pitch;
  float* const sums = band.sums.data();
  const float* const depth = band.depth.data();
  const float lowestRow = static_cast<float>(top - 1);  // landing rows whose corners touch the band
  const float highestRow = static_cast<float>(bottom - 1);
  const int64_t cornerStep[4] = {0, 1, pitch, pitch + 1};

  const int64_t firstRow = std::max<int64_t>(-int64_t{margin.y}, int64_t{top} - margin.y);
  const int64_t lastRow = std::min<int64_t>(int64_t{height} + margin.y - 1, int64_t{bottom} + margin.y);
  for (int64_t sy = firstRow; sy <= lastRow; ++sy) {
    const int32_t y = static_cast<int32_t>(std::clamp<int64_t>(sy, 0, height - 1));
    const auto fy = static_cast<float>(sy);
    for (int32_t sx = -margin.x; sx < width + margin.x; ++sx) {
      const int64_t q = field.Index(std::clamp(sx, 0, width - 1), y);
      const float u = field.scale[static_cast<size_t>(q)];
      const float z = field.depth[static_cast<size_t>(q)];
      const auto fx = static_cast<float>(sx);
      if (u == 0.0f) {
        // Every tap lands on the source itself with its whole weight, in the nearer group (its own depth):
        // one deposit of the kernel's total.
        if (sx < 0 || sx >= width || sy < top || sy >= bottom) continue;
        const SourceVectors v = VectorsOf(sources.At(q), u, masked);
        float* p = sums + band.Pixel(sx, static_cast<int32_t>(sy)) * BandSums::kLanes;
        Store16(p, Load16(p) + taps.total * (v.colour[0] + v.colour[1] + v.colour[2]));
        continue;
      }
      const float rx = k.radiusX * u;
      const float ry = k.radiusY * u;
      // A source whose whole kernel, chroma spread and bilinear corners included, misses the band.
      const float reachX = rx * taps.largestX * reachScale + 2.0f;
      const float reachY = ry * taps.largestY * reachScale + 2.0f;
      if (fx + reachX < -1.0f || fx - reachX > static_cast<float>(width) || fy + reachY < lowestRow ||
          fy - reachY > static_cast<float>(bottom))
        continue;
      // The run of taps that lands on the band's rows in some colour, and every colour's footprints over it.
      int32_t lo = count;
      int32_t hi = 0;
      for (int c = 0; c < 3; ++c) {
        const int32_t first = FirstAbove(taps.y.data(), 0, count, fy, ry, scales[c], highestRow + 1.0f);
        const int32_t last = FirstAbove(taps.y.data(), first, count, fy, ry, scales[c], lowestRow);
        if (first >= last) continue;
        lo = std::min(lo, first);
        hi = std::max(hi, last);
      }
      if (lo >= hi) continue;
      const int32_t n = hi - lo;
      for (int c = 0; c < 3; ++c) {
        FootprintsOf(taps.x.data() + lo, taps.y.data() + lo, taps.weight.data() + lo, n, fx, fy, rx, ry,
                     scales[c], c, fp);
      }
      const SourceVectors v = VectorsOf(sources.At(q), u, masked);
      for (int32_t t = 0; t < n; ++t) {
        const int32_t x0 = fp.x0[1][t];
        const int32_t y0 = fp.y0[1][t];
        if (x0 == fp.x0[0][t] && x0 == fp.x0[2][t] && y0 == fp.y0[0][t] && y0 == fp.y0[2][t]) {
          // The three colours land on one pixel: each corner takes all of them in one add. Their lanes do not
          // overlap, so each lane adds its own colour's term alone.
          if (!InBand(x0, y0, top, rows, width)) continue;
          const int64_t o = band.Pixel(x0, y0);
          for (int n4 = 0; n4 < 4; ++n4) {
            float* p = PixelSums(sums, groupFloats, depth, o + cornerStep[n4], z);
            Store16(p, Load16(p) + fp.w[0][n4][t] * v.colour[0] + fp.w[1][n4][t] * v.colour[1] +
                           fp.w[2][n4][t] * v.colour[2]);
          }
          continue;
        }
        for (int c = 0; c < 3; ++c) {
          const int32_t cx = fp.x0[c][t];
          const int32_t cy = fp.y0[c][t];
          if (!InBand(cx, cy, top, rows, width)) continue;
          const int64_t o = band.Pixel(cx, cy);
          for (int n4 = 0; n4 < 4; ++n4) {
            float* p = PixelSums(sums, groupFloats, depth, o + cornerStep[n4], z);
            Store16(p, Load16(p) + fp.w[c][n4][t] * v.colour[c]);
          }
        }
      }
    }
  }
}

}  // namespace

SortedTaps SortTapsByY(const MorixConstants& k) {
  const auto count = static_cast<size_t>(std::min<uint32_t>(k.count, kMaxTaps));
  std::vector<uint32_t> order(count);
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return k.taps[a].y < k.taps[b].y; });
  SortedTaps out;
  out.count = static_cast<int32_t>(count);
  for (const uint32_t t : order) {
    out.x.push_back(k.taps[t].x);
    out.y.push_back(k.taps[t].y);
    out.weight.push_back(k.taps[t].weight);
    out.largestX = std::max(out.largestX, std::abs(k.taps[t].x));
    out.largestY = std::max(out.largestY, std::abs(k.taps[t].y));
  }
  // Room for the last vector of a run: the lanes past the taps compute footprints that nothing reads.
  const size_t room = (count + kLanes - 1) / kLanes * kLanes + kLanes;
  out.x.resize(room, 0.0f);
  out.y.resize(room, 0.0f);
  out.weight.resize(room, 0.0f);
  out.total = KernelTotal(k);
  return out;
}

BandSums::BandSums(const DefocusField& field, int32_t firstRow, int32_t rowCount)
    : top(firstRow), rows(rowCount), width(field.width), pitch(int64_t{field.width} + 2) {
  groupFloats = (int64_t{rows} + 2) * pitch * kLanes;
  sums.assign(static_cast<size_t>(groupFloats * 2), 0.0f);
  depth.assign(static_cast<size_t>((int64_t{rows} + 2) * pitch), 0.0f);
  for (int32_t y = top; y < top + rows; ++y) {
    const float* row = field.depth.data() + field.Index(0, y);
    std::copy(row, row + width, depth.begin() + Pixel(0, y));
  }
}

DefocusSums BandSums::At(int32_t x, int32_t y) const {
  DefocusSums out{};
  GroupSums* groups[2] = {&out.nearer, &out.behind};
  for (int g = 0; g < 2; ++g) {
    const float* p = sums.data() + g * groupFloats + Pixel(x, y) * kLanes;
    GroupSums& s = *groups[g];
    for (int c = 0; c < 3; ++c) {
      s.c[c] = p[4 * c + 0];
      s.w[c] = p[4 * c + 1];
      s.a[c] = p[4 * c + 2];
      s.t[c] = p[4 * c + 3];
      s.h[c] = p[12 + c];
    }
    s.radius = p[15];
  }
  return out;
}

void SpreadIntoBand(const DefocusSources& sources, const DefocusField& field, const MorixConstants& k,
                    const SortedTaps& taps, BandSums& band) {
  const auto fp = std::make_unique<Footprints>();
  SpreadSources(sources, field, k, taps, band, *fp);
}

}  // namespace morix
