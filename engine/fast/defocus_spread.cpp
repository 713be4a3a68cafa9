#include "engine/fast/defocus_spread.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>

#include "engine/fast/vector_clones.h"

// The eight-float vectors below pass between always-inlined helpers only, never across a call, so the
// baseline copy's note that they would be passed differently without AVX does not apply.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace morix {
namespace {

// Vectors in the compiler's generic extension, which every copy of the spread compiles to its own
// instruction set's registers (two of a narrower set's where one does not hold eight floats).
using Vec4 = float __attribute__((vector_size(16)));
using Vec8 = float __attribute__((vector_size(32)));
using Int8 = int32_t __attribute__((vector_size(32)));
constexpr int32_t kLanes = 8;

MORIX_ALWAYS_INLINE Vec8 Load8(const float* p) {
  Vec8 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
MORIX_ALWAYS_INLINE void Store8(float* p, Vec8 v) {
  std::memcpy(p, &v, sizeof v);
}
MORIX_ALWAYS_INLINE Vec4 Load4(const float* p) {
  Vec4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
MORIX_ALWAYS_INLINE void Store4(float* p, Vec4 v) {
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

// Each tap's upper-left landing pixel and its four bilinear weights (times the tap's weight), for a run of
// taps of one source and colour, eight taps at a time: the reference's arithmetic, lane by lane. Room for the
// largest run rounded up to whole vectors.
struct Footprints {
  static constexpr int32_t kRoom = (kMaxTaps + kLanes - 1) / kLanes * kLanes;
  alignas(64) int32_t x0[kRoom];
  alignas(64) int32_t y0[kRoom];
  alignas(64) float w00[kRoom];
  alignas(64) float w10[kRoom];
  alignas(64) float w01[kRoom];
  alignas(64) float w11[kRoom];
};

MORIX_ALWAYS_INLINE void FootprintsOf(const float* tapX, const float* tapY, const float* tapW, int32_t n,
                                      float fx, float fy, float rx, float ry, float f, Footprints& fp) {
  for (int32_t t = 0; t < n; t += kLanes) {
    const Vec8 px = fx - (rx * Load8(tapX + t)) * f;
    const Vec8 py = fy - (ry * Load8(tapY + t)) * f;
    Int8 x0;
    Int8 y0;
    const Vec8 tx = px - Floor8(px, x0);
    const Vec8 ty = py - Floor8(py, y0);
    const Vec8 w = Load8(tapW + t);
    std::memcpy(fp.x0 + t, &x0, sizeof x0);
    std::memcpy(fp.y0 + t, &y0, sizeof y0);
    Store8(fp.w00 + t, w * ((1.0f - tx) * (1.0f - ty)));
    Store8(fp.w10 + t, w * (tx * (1.0f - ty)));
    Store8(fp.w01 + t, w * ((1.0f - tx) * ty));
    Store8(fp.w11 + t, w * (tx * ty));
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

MORIX_ALWAYS_INLINE void AddQuad(float* out, float w, Vec4 v) {
  Store4(out, Load4(out) + w * v);
}

// The two corners of one row, at padded pixels o and o + 1 of the group planes `plane` (nearer, then
// behind one plane further), each into the group its output pixel's depth puts the source in.
MORIX_ALWAYS_INLINE void AddRowPair(float* plane, int64_t planeFloats, const float* depth, int64_t o, float z,
                                    float w0, float w1, Vec4 v, Vec8 vv) {
  const bool behind0 = !(z <= depth[o]);
  const bool behind1 = !(z <= depth[o + 1]);
  float* p0 = plane + (behind0 ? planeFloats : 0) + o * 4;
  if (behind0 == behind1) {
    const Vec8 w = {w0, w0, w0, w0, w1, w1, w1, w1};
    Store8(p0, Load8(p0) + w * vv);
    return;
  }
  AddQuad(p0, w0, v);
  AddQuad(plane + (behind1 ? planeFloats : 0) + (o + 1) * 4, w1, v);
}

MORIX_VECTOR_FUNCTION(void, SpreadSources,
                      (const DefocusSources& sources, const DefocusField& field, const MorixConstants& k,
                       const SortedTaps& taps, BandSums& band, Footprints& fp),
                      (sources, field, k, taps, band, fp)) {
  const int32_t width = field.width;
  const int32_t height = field.height;
  const int32_t top = band.top;
  const int32_t bottom = top + band.rows;
  const SpreadMargin margin = SpreadMarginOf(k);
  const bool masked = sources.masked;
  float scales[3];
  ChromaScales(k, scales);
  const int32_t count = taps.count;
  const float reachScale = 1.0f + k.spread;
  const int64_t planeFloats = band.planeFloats;
  float* const sums = band.sums.data();
  float* const extraPlane = sums + 6 * planeFloats;
  const float* const depth = band.depth.data();
  const float lowestRow = static_cast<float>(top - 1);  // landing rows whose corners touch the band
  const float highestRow = static_cast<float>(bottom - 1);

  const int64_t firstRow = std::max<int64_t>(-int64_t{margin.y}, int64_t{top} - margin.y);
  const int64_t lastRow = std::min<int64_t>(int64_t{height} + margin.y - 1, int64_t{bottom} + margin.y);
  for (int64_t sy = firstRow; sy <= lastRow; ++sy) {
    const int32_t y = static_cast<int32_t>(std::clamp<int64_t>(sy, 0, height - 1));
    const auto fy = static_cast<float>(sy);
    for (int32_t sx = -margin.x; sx < width + margin.x; ++sx) {
      const int64_t q = field.Index(std::clamp(sx, 0, width - 1), y);
      const float u = field.scale[static_cast<size_t>(q)];
      const float z = field.depth[static_cast<size_t>(q)];
      const float* s = sources.At(q);
      const auto fx = static_cast<float>(sx);
      if (u == 0.0f) {
        // Every tap lands on the source itself with its whole weight, in the nearer group (its own depth):
        // one deposit of the kernel's total.
        if (sx < 0 || sx >= width || sy < top || sy >= bottom) continue;
        const int64_t o = band.Pixel(sx, static_cast<int32_t>(sy));
        for (int c = 0; c < 3; ++c) {
          const Vec4 v = {s[DefocusSources::kColour + c], s[DefocusSources::kWeight + c],
                          s[DefocusSources::kAlpha], 1.0f};
          AddQuad(sums + (2 * c) * planeFloats + o * 4, taps.total, v);
        }
        if (masked) {
          float* e = extraPlane + o * 4;
          for (int c = 0; c < 3; ++c) e[c] = e[c] + taps.total * s[DefocusSources::kHighlight + c];
        }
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
      for (int c = 0; c < 3; ++c) {
        const float f = scales[c];
        const int32_t lo = FirstAbove(taps.y.data(), 0, count, fy, ry, f, highestRow + 1.0f);
        const int32_t hi = FirstAbove(taps.y.data(), lo, count, fy, ry, f, lowestRow);
        const int32_t n = hi - lo;
        if (n <= 0) continue;
        FootprintsOf(taps.x.data() + lo, taps.y.data() + lo, taps.weight.data() + lo, n, fx, fy, rx, ry, f,
                     fp);
        const Vec4 v = {s[DefocusSources::kColour + c], s[DefocusSources::kWeight + c],
                        s[DefocusSources::kAlpha], 1.0f};
        const Vec8 vv = {v[0], v[1], v[2], v[3], v[0], v[1], v[2], v[3]};
        // The highlight weight in the colour's own lane, and with green the share.
        Vec4 e = {0.0f, 0.0f, 0.0f, c == 1 ? u : 0.0f};
        if (masked) e[c] = s[DefocusSources::kHighlight + c];
        const Vec8 ee = {e[0], e[1], e[2], e[3], e[0], e[1], e[2], e[3]};
        const bool extras = masked || c == 1;
        float* colourPlane = sums + (2 * c) * planeFloats;
        for (int32_t t = 0; t < n; ++t) {
          const int32_t x0 = fp.x0[t];
          const int32_t y0 = fp.y0[t];
          // Landing pixels whose corners all fall outside the padded band (the sorted run bounds the rows;
          // this bounds the columns, and the rows again for safety).
          if (static_cast<uint32_t>(x0 + 1) > static_cast<uint32_t>(width) ||
              static_cast<uint32_t>(y0 - top + 1) > static_cast<uint32_t>(band.rows))
            continue;
          const int64_t o = band.Pixel(x0, y0);
          const float w00 = fp.w00[t], w10 = fp.w10[t], w01 = fp.w01[t], w11 = fp.w11[t];
          AddRowPair(colourPlane, planeFloats, depth, o, z, w00, w10, v, vv);
          AddRowPair(colourPlane, planeFloats, depth, o + band.pitch, z, w01, w11, v, vv);
          if (extras) {
            AddRowPair(extraPlane, planeFloats, depth, o, z, w00, w10, e, ee);
            AddRowPair(extraPlane, planeFloats, depth, o + band.pitch, z, w01, w11, e, ee);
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
  planeFloats = (int64_t{rows} + 2) * pitch * 4;
  sums.assign(static_cast<size_t>(planeFloats * kPlanes), 0.0f);
  depth.assign(static_cast<size_t>((int64_t{rows} + 2) * pitch), 0.0f);
  for (int32_t y = top; y < top + rows; ++y) {
    const float* row = field.depth.data() + field.Index(0, y);
    std::copy(row, row + width, depth.begin() + Pixel(0, y));
  }
}

DefocusSums BandSums::At(int32_t x, int32_t y) const {
  const int64_t o = Pixel(x, y) * 4;
  DefocusSums out{};
  GroupSums* groups[2] = {&out.nearer, &out.behind};
  for (int g = 0; g < 2; ++g) {
    GroupSums& s = *groups[g];
    for (int c = 0; c < 3; ++c) {
      const float* p = sums.data() + (2 * c + g) * planeFloats + o;
      s.c[c] = p[0];
      s.w[c] = p[1];
      s.a[c] = p[2];
      s.t[c] = p[3];
    }
    const float* e = sums.data() + (6 + g) * planeFloats + o;
    s.h[0] = e[0];
    s.h[1] = e[1];
    s.h[2] = e[2];
    s.radius = e[3];
  }
  return out;
}

void SpreadIntoBand(const DefocusSources& sources, const DefocusField& field, const MorixConstants& k,
                    const SortedTaps& taps, BandSums& band) {
  const auto fp = std::make_unique<Footprints>();
  SpreadSources(sources, field, k, taps, band, *fp);
}

}  // namespace morix
