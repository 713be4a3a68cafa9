/*
 * Renders the depth-dependent blur one source pixel at a time in plain scalar code. The
 * prefiltered, pre-blurred planes feed a scatter pass that adds each source's tap deposits into
 * per-pixel sums, split by depth against the receiving pixel. Each pixel is then finished from its
 * sums, with a gather over the pixels behind it when the scatter left a gap. Finishing also yields
 * the radius share that the closing smoothing blur needs, so that blur can start only once the
 * whole frame is finished.
 */
#include "engine/depth_of_field/ideal/spread_reference.h"

#include <algorithm>
#include <cmath>

#include "engine/depth_of_field/fill_walk.h"
#include "engine/depth_of_field/ideal/varying_blur.h"
#include "engine/reference/sample_bilinear.h"

namespace morix {
namespace {

// Needs size of at least 1, as std::clamp requires its lower bound not to exceed its upper.
int32_t ClampTo(int64_t v, int32_t size) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, 0, size - 1));
}

// What one source deposits per channel: planeA's colour, planeB's weight, planeC's weight, and alpha.
struct SourceValues {
  float c[3];
  float w[3];
  float h[3];
  float a;
};

SourceValues ValuesAt(const PlaneSet& planes, int64_t i) {
  const RgbaF& pa = planes.planeA.pixels[static_cast<size_t>(i)];
  const RgbaF& pb = planes.planeB.pixels[static_cast<size_t>(i)];
  const RgbaF& pc = planes.planeC.pixels[static_cast<size_t>(i)];
  return {{pa.r, pa.g, pa.b}, {pb.r, pb.g, pb.b}, {pc.r, pc.g, pc.b}, pa.a};
}

// The share is added with green only, so radius over t[1] is a weighted mean: weights 0.25 and
// 0.75 with shares 1 and 0.2 give 0.4.
void Deposit(GroupSums& g, int c, float weight, const SourceValues& v, float share, bool masked) {
  g.c[c] = g.c[c] + weight * v.c[c];
  g.w[c] = g.w[c] + weight * v.w[c];
  g.a[c] = g.a[c] + weight * v.a;
  g.t[c] = g.t[c] + weight;
  if (masked) g.h[c] = g.h[c] + weight * v.h[c];
  if (c == 1) g.radius = g.radius + weight * share;
}

}  // namespace

PlaneSet DefocusPlanes(const WorkImage& input, const DefocusField& field, const MorixConstants& k) {
  PlaneSet planes = Prefilter(input, k);
  PixelVector scratch;
  const bool masked = k.threshold > 0.0f;
  for (WorkImage* plane : {&planes.planeA, &planes.planeB, &planes.planeC}) {
    // planeC comes last in the list, so leaving here skips nothing else. It keeps its prefiltered
    // values, which Deposit ignores when not masked.
    if (plane == &planes.planeC && !masked) break;
    VaryingBlurAxis(*plane, field.scale, k, BlurKind::Pre, Axis::X, scratch);
    VaryingBlurAxis(*plane, field.scale, k, BlurKind::Pre, Axis::Y, scratch);
  }
  return planes;
}

std::vector<DefocusSums> SpreadReference(const PlaneSet& planes, const DefocusField& field,
                                         const MorixConstants& k) {
  const int32_t width = field.width;
  const int32_t height = field.height;
  std::vector<DefocusSums> sums(static_cast<size_t>(int64_t{width} * height), DefocusSums{});
  const SpreadMargin margin = SpreadMarginOf(k);
  const bool masked = k.threshold > 0.0f;
  float scales[3];
  ChromaScales(k, scales);
  const uint32_t count = std::min<uint32_t>(k.count, kMaxTaps);

  for (int64_t sy = -int64_t{margin.y}; sy < int64_t{height} + margin.y; ++sy) {
    for (int64_t sx = -int64_t{margin.x}; sx < int64_t{width} + margin.x; ++sx) {
      // Share, depth and colours all come through this one clamped index, so a copy beyond the
      // edge acts exactly like its edge pixel.
      const int64_t q = field.Index(ClampTo(sx, width), ClampTo(sy, height));
      const SourceValues v = ValuesAt(planes, q);
      const float u = field.scale[static_cast<size_t>(q)];
      const float z = field.depth[static_cast<size_t>(q)];
      const float radiusX = k.radiusX * u;
      const float radiusY = k.radiusY * u;
      const auto fx = static_cast<float>(sx);
      const auto fy = static_cast<float>(sy);
      for (uint32_t t = 0; t < count; ++t) {
        const Tap& tap = k.taps[t];
        const float dx = radiusX * tap.x;
        const float dy = radiusY * tap.y;
        for (int c = 0; c < 3; ++c) {
          const float px = fx - dx * scales[c];
          const float py = fy - dy * scales[c];
          // Floor, not truncation, keeps the fractions in [0, 1) left of and above the image: px =
          // -0.25 gives x0 = -1 and tx = 0.75, so column 0 still receives three quarters.
          const float x0f = std::floor(px);
          const float y0f = std::floor(py);
          const float tx = px - x0f;
          const float ty = py - y0f;
          const auto x0 = static_cast<int64_t>(x0f);
          const auto y0 = static_cast<int64_t>(y0f);
          const float corner[4] = {(1.0f - tx) * (1.0f - ty), tx * (1.0f - ty), (1.0f - tx) * ty, tx * ty};
          for (int n = 0; n < 4; ++n) {
            const int64_t ox = x0 + (n & 1);
            const int64_t oy = y0 + (n >> 1);
            // Corners outside the image are dropped, not clamped, because the extended sources
            // already stand in for what lies past the edge. With share 0 both fractions are 0, so
            // only the first corner deposits.
            if (corner[n] <= 0.0f || ox < 0 || oy < 0 || ox >= width || oy >= height) continue;
            const int64_t o = oy * width + ox;
            DefocusSums& s = sums[static_cast<size_t>(o)];
            // Equal depth counts as nearer, so a source landing on its own pixel never falls into
            // the group behind.
            GroupSums& g = z <= field.depth[static_cast<size_t>(o)] ? s.nearer : s.behind;
            Deposit(g, c, tap.weight * corner[n], v, u, masked);
          }
        }
      }
    }
  }
  return sums;
}

GroupSums FillFromBehind(const PlaneSet& planes, const DefocusField& field, const MorixConstants& k,
                         int32_t x, int32_t y) {
  const bool masked = k.threshold > 0.0f;
  // The walk supplies each weight, pixel index and share. Using the same Deposit as the spread
  // gives sums that FinishDefocus can treat like scattered ones.
  return FillFromBehindWalk(field, k, x, y, [&](GroupSums& g, int c, float weight, int64_t i, float share) {
    Deposit(g, c, weight, ValuesAt(planes, i), share, masked);
  });
}

RgbaF FinishDefocusPixel(const DefocusSums& sums, const PlaneSet& planes, const DefocusField& field,
                         const MorixConstants& k, float kernelTotal, int32_t x, int32_t y, float& radius) {
  DefocusSums s = sums;
  // With a kernel total of 1 and 0.75 of green weight from the nearer group, the fill provides the
  // remaining 0.25 of the pixel. If it gathers no green weight either, FinishDefocus returns the
  // nearer group alone.
  if (!(s.behind.t[1] > 0.0f) && NearerShare(s, kernelTotal) < 1.0f)
    s.behind = FillFromBehind(planes, field, k, x, y);
  return FinishDefocus(s, kernelTotal, k.threshold > 0.0f, radius);
}

WorkImage RenderDefocusReference(const WorkImage& input, const DefocusField& field, const MorixConstants& k) {
  const PlaneSet planes = DefocusPlanes(input, field, k);
  const std::vector<DefocusSums> sums = SpreadReference(planes, field, k);
  const float total = KernelTotal(k);
  WorkImage result(input.width, input.height);
  std::vector<float> radius(result.pixels.size());
  for (int32_t y = 0; y < result.height; ++y) {
    for (int32_t x = 0; x < result.width; ++x) {
      const auto i = static_cast<size_t>(field.Index(x, y));
      result.At(x, y) = FinishDefocusPixel(sums[i], planes, field, k, total, x, y, radius[i]);
    }
  }
  PixelVector scratch;
  // Widths follow the share of the light that arrived, not field.scale, so a sharp pixel covered
  // by blurred foreground is smoothed too.
  VaryingBlurAxis(result, radius, k, BlurKind::Smooth, Axis::X, scratch);
  VaryingBlurAxis(result, radius, k, BlurKind::Smooth, Axis::Y, scratch);
  return result;
}

}  // namespace morix
