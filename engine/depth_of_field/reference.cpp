/*
 * Renders depth of field one level at a time over whole frames. The input is prefiltered once;
 * then, for each level, the planes and the shares themselves are weighted, pre-blurred, gathered
 * and smoothed with that level's kernel. The levels run in ascending signed radius, nearest first,
 * and each is composited into per-pixel sums that the next one builds on, so their order matters
 * and only the rows within a pass run in parallel. A last pass turns the finished sums into
 * pixels, using the full radius's kernel.
 */
#include "engine/depth_of_field/reference.h"

#include <algorithm>
#include <vector>

#include "engine/depth_of_field/composite.h"
#include "engine/depth_of_field/fill.h"
#include "engine/depth_of_field/ladder.h"
#include "engine/depth_of_field/model.h"
#include "engine/kernel/gather_finish.h"
#include "engine/reference/blur_pass.h"
#include "engine/reference/gather_pass.h"
#include "engine/reference/prefilter_pass.h"
#include "engine/reference/sample_bilinear.h"
#include "engine/runtime/parallel_rows.h"

namespace morix {
namespace {

WorkImage Scaled(const WorkImage& plane, const std::vector<float>& share) {
  WorkImage out(plane.width, plane.height);
  for (size_t i = 0; i < share.size(); ++i) out.pixels[i] = Scaled(plane.pixels[i], share[i]);
  return out;
}

// The bare share coverage at (x, y) per colour: each colour's taps over the shares, bilinear as the gather
// samples, over the taps' total.
RgbaF BareCoverage(const WorkImage& shares, const MorixConstants& k, int32_t x, int32_t y, float total) {
  const uint32_t count = std::min<uint32_t>(k.count, kMaxTaps);
  float scales[3];
  ChromaScales(k, scales);
  float sum[3] = {};
  for (uint32_t t = 0; t < count; ++t) {
    const Tap& tap = k.taps[t];
    const float dx = k.radiusX * tap.x;
    const float dy = k.radiusY * tap.y;
    for (int c = 0; c < 3; ++c) {
      // The chroma scale stretches the tap's offset per colour: with a spread of 0.1, a tap 10 px
      // to the right is read at x + 11 for red, x + 10 for green and x + 9 for blue.
      const float sx = dx * scales[c] + static_cast<float>(x);
      const float sy = dy * scales[c] + static_cast<float>(y);
      // The shares image holds the same value in all four channels, so reading red serves every
      // colour.
      sum[c] = sum[c] + tap.weight * SampleBilinear(shares, sx, sy).r;
    }
  }
  const float r = sum[0] / total, g = sum[1] / total, b = sum[2] / total;
  return {r, g, b, std::max(r, std::max(g, b))};
}

}  // namespace

WorkImage RenderLayersReference(const WorkImage& input, const DefocusField& field,
                                const BokehSettings& settings, const SourceFrame& frame,
                                const MorixConstants& k, float density) {
  const std::vector<float> levels = FrameLevels(field, density);
  const PlaneSet planes = Prefilter(input, k);
  const bool masked = k.threshold > 0.0f;
  const int32_t width = input.width;
  const int32_t height = input.height;
  std::vector<LayerSums> sums(input.pixels.size());
  std::vector<float> share(input.pixels.size());
  PixelVector scratch;
  for (size_t level = 0; level < levels.size(); ++level) {
    // A source at radius 2.25 between levels 2 and 3 has share 0.75 in the pass of level 2, 0.25
    // in that of level 3 and 0 in the others, so its light is counted once over the whole loop.
    for (size_t i = 0; i < share.size(); ++i)
      share[i] = ShareOfLevel(SplitBetweenLevels(levels, field.depth[i]), static_cast<int32_t>(level));
    const MorixConstants lk = LevelKernel(settings, frame, levels[level], width, height);
    PlaneSet own{Scaled(planes.planeA, share), Scaled(planes.planeB, share), Scaled(planes.planeC, share)};
    for (WorkImage* plane : {&own.planeA, &own.planeB, &own.planeC}) {
      // planeC is blurred only with a threshold; it stands last in the list so that the break
      // skips nothing else.
      if (plane == &own.planeC && !masked) break;
      BlurAxis(*plane, lk.tapsPreX, lk.sigmaPreX, Axis::X, scratch);
      BlurAxis(*plane, lk.tapsPreY, lk.sigmaPreY, Axis::Y, scratch);
    }
    // The shares take the same pre-blur as the planes, so that the bare coverage spreads over the
    // same footprint as the light it is compared with.
    WorkImage shares(width, height);
    for (size_t i = 0; i < share.size(); ++i) shares.pixels[i] = {share[i], share[i], share[i], share[i]};
    BlurAxis(shares, lk.tapsPreX, lk.sigmaPreX, Axis::X, scratch);
    BlurAxis(shares, lk.tapsPreY, lk.sigmaPreY, Axis::Y, scratch);
    WorkImage result(width, height);
    WorkImage coverage(width, height);
    WorkImage bare(width, height);
    ParallelRows(height, [&](int32_t y) {
      for (int32_t x = 0; x < width; ++x) {
        float total = 0.0f;
        // This call comes first because it sets total, by which BareCoverage divides.
        const GatherSums g = GatherSumsAt(own, x, y, lk, total);
        result.At(x, y) = FinishGather(g, total, masked);
        coverage.At(x, y) = GatherCoverages(g, total, masked);
        bare.At(x, y) = BareCoverage(shares, lk, x, y, total);
      }
    });
    // Colour, coverage and bare coverage are smoothed alike, or they would no longer match at a
    // level's edges when composited.
    for (WorkImage* image : {&result, &coverage, &bare}) {
      BlurAxis(*image, lk.tapsX, lk.sigmaX, Axis::X, scratch);
      BlurAxis(*image, lk.tapsY, lk.sigmaY, Axis::Y, scratch);
    }
    for (size_t i = 0; i < sums.size(); ++i)
      CompositeLevel(sums[i], result.pixels[i], coverage.pixels[i], bare.pixels[i]);
  }
  // Taken from the full radius's record k, not from a level's, because the finish works with k's
  // taps.
  const float total = KernelTotal(k);
  WorkImage out(width, height);
  ParallelRows(height, [&](int32_t y) {
    for (int32_t x = 0; x < width; ++x) {
      const auto i = static_cast<size_t>(field.Index(x, y));
      // The callback prefilters a source straight from the input, so the finish gets it whole and
      // not weighted by any level's share.
      out.pixels[i] = FinishPixel(sums[i], field, k, total, x, y, [&](int64_t source) {
        return PrefilterPixel(input.pixels[static_cast<size_t>(source)], k);
      });
    }
  });
  return out;
}

}  // namespace morix
