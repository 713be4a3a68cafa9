#include "engine/depth_of_field/fast.h"

#include <algorithm>
#include <vector>

#include "engine/bokeh_kernel.h"
#include "engine/depth_of_field/composite.h"
#include "engine/depth_of_field/fill.h"
#include "engine/depth_of_field/ladder.h"
#include "engine/depth_of_field/model.h"
#include "engine/fast/fast_blur.h"
#include "engine/fast/fast_gather.h"
#include "engine/fast/fast_planes.h"
#include "engine/fast/fast_prefilter.h"
#include "engine/fast/fast_taps.h"
#include "engine/fast/flat_area_summary.h"
#include "engine/large_buffer.h"
#include "engine/parallel_rows.h"
#include "engine/pixel_transfer.h"
#include "engine/prefilter_pixel.h"

namespace morix {
namespace {

struct Box {
  int32_t left, top, right, bottom;  // exclusive right and bottom; empty when right <= left
  bool Empty() const { return right <= left || bottom <= top; }
  void Add(int32_t x, int32_t y) {
    left = std::min(left, x);
    top = std::min(top, y);
    right = std::max(right, x + 1);
    bottom = std::max(bottom, y + 1);
  }
};

constexpr Box kNoBox{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};

// Each level's sources' bounds.
std::vector<Box> SourceBoxes(const std::vector<LevelSplit>& splits, int32_t width, int32_t height,
                             size_t levels) {
  std::vector<Box> boxes(levels, kNoBox);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const LevelSplit& s = splits[static_cast<size_t>(int64_t{y} * width + x)];
      if (s.upper < 1.0f) boxes[static_cast<size_t>(s.lower)].Add(x, y);
      if (s.upper > 0.0f) boxes[static_cast<size_t>(s.lower + 1)].Add(x, y);
    }
  }
  return boxes;
}

// The level's planes over `box`: the prefiltered planes times each source's share, the excess-weight
// channels as the fast prefilter makes them, and the share itself in the last channel.
void LevelPlanesRow(const WorkImage& input, const std::vector<LevelSplit>& splits, int32_t level,
                    const MorixConstants& k, const Box& box, FastPlanes& planes, int32_t y) {
  const bool masked = k.threshold > 0.0f;
  const int shareChannel = planes.channels - 1;
  const int64_t row = int64_t{y} * planes.stride;
  float* out[FastPlanes::kMaxChannels];
  for (int ch = 0; ch < planes.channels; ++ch) out[ch] = planes.Channel(ch) + row;
  const RgbaF* in = input.Row(box.top + y) + box.left;
  const LevelSplit* split =
      splits.data() + static_cast<size_t>(int64_t{box.top + y} * input.width + box.left);
  for (int32_t x = 0; x < planes.width; ++x) {
    const float share = ShareOfLevel(split[x], level);
    if (!(share > 0.0f)) {
      for (int ch = 0; ch < planes.channels; ++ch) out[ch][x] = 0.0f;
      continue;
    }
    const PrefilteredPixel q = PrefilterPixel(in[x], k);
    const float a = q.a.a;
    out[0][x] = q.a.r * share;
    out[1][x] = q.a.g * share;
    out[2][x] = q.a.b * share;
    out[3][x] = a * share;
    for (int c = 0; c < 3; ++c) out[4 + c][x] = a * (q.boost[c] - formulas::kBaseBoost) * share;
    if (masked) {
      out[7][x] = q.c.r * share;
      out[8][x] = q.c.g * share;
      out[9][x] = q.c.b * share;
    }
    out[shareChannel][x] = share;
  }
  for (int ch = 0; ch < planes.channels; ++ch) FillPadding(planes, ch, y);
}

// Renders level `level` (radius `radius`) over its box and composites it into `sums`.
void RenderLevel(const WorkImage& input, const std::vector<LevelSplit>& splits, int32_t level,
                 const MorixConstants& lk, const MorixConstants& k, const Box& sources, SweepFunction sweep,
                 std::vector<LayerSums>& sums) {
  const bool masked = k.threshold > 0.0f;
  const KernelMargins reach = KernelMargin(lk);
  const Box box{std::max(sources.left - reach.x, 0), std::max(sources.top - reach.y, 0),
                std::min(sources.right + reach.x, input.width),
                std::min(sources.bottom + reach.y, input.height)};
  const int32_t width = box.right - box.left;
  const int32_t height = box.bottom - box.top;
  const FastTaps taps = PrepareFastTaps(lk, width, height);
  FastPlanes planes = AllocateFastPlanes(width, height, taps, masked, 1);
  ParallelRows(height, [&](int32_t y) { LevelPlanesRow(input, splits, level, k, box, planes, y); });
  if (lk.tapsPreX > 0 || lk.tapsPreY > 0) {
    LargeFloats scratch = AllocateLargeFloats(PreBlurScratchFloats(planes));
    FastPreBlur(planes, 0, 4, lk, scratch.get());
    FastPreBlur(planes, 4, 3, lk, scratch.get());
    if (masked) FastPreBlur(planes, 7, 3, lk, scratch.get());
    FastPreBlur(planes, planes.channels - 1, 1, lk, scratch.get());
  }
  SummariseFlatAreas(planes);
  WorkImage result(width, height, WorkImage::kUnwritten);
  WorkImage coverage(width, height, WorkImage::kUnwritten);
  WorkImage bare(width, height, WorkImage::kUnwritten);
  const BareCoverageOut bareOut{planes.channels - 1, &coverage, &bare};
  FastGatherBlock(planes, taps, masked, sweep, result, 0, height, &bareOut);
  if (lk.tapsX > 0 || lk.tapsY > 0) {
    // Eight padded planes or more hold the four floats per pixel that the blur keeps between its axes.
    float* temp = planes.data.get();
    for (WorkImage* image : {&result, &coverage, &bare}) {
      BlurRowsIntoFloats(*image, lk.tapsX, lk.sigmaX, temp);
      BlurFloatsIntoRows(temp, lk.tapsY, lk.sigmaY, *image);
    }
  }
  ParallelRows(height, [&](int32_t y) {
    LayerSums* row = sums.data() + static_cast<size_t>(int64_t{box.top + y} * input.width + box.left);
    const RgbaF* levelRow = result.Row(y);
    const RgbaF* coverageRow = coverage.Row(y);
    const RgbaF* bareRow = bare.Row(y);
    for (int32_t x = 0; x < width; ++x) CompositeLevel(row[x], levelRow[x], coverageRow[x], bareRow[x]);
  });
}

}  // namespace

bool RenderLayersFast(const WorkImage& input, const DefocusField& field, const BokehSettings& settings,
                      const SourceFrame& frame, const MorixConstants& k, float density, SweepFunction sweep,
                      WorkImage& result) {
  const int32_t width = input.width;
  const int32_t height = input.height;
  const std::vector<float> levels = FrameLevels(field, density);
  std::vector<LevelSplit> splits(input.pixels.size());
  ParallelRows(height, [&](int32_t y) {
    for (int32_t x = 0; x < width; ++x) {
      const auto i = static_cast<size_t>(field.Index(x, y));
      splits[i] = SplitBetweenLevels(levels, field.depth[i]);
    }
  });
  const std::vector<Box> boxes = SourceBoxes(splits, width, height, levels.size());
  std::vector<LayerSums> sums(input.pixels.size());
  for (size_t level = 0; level < levels.size(); ++level) {
    if (AbortRequested(frame)) return false;
    if (boxes[level].Empty()) continue;
    const MorixConstants lk = LevelKernel(settings, frame, levels[level], width, height);
    RenderLevel(input, splits, static_cast<int32_t>(level), lk, k, boxes[level], sweep, sums);
  }
  if (AbortRequested(frame)) return false;
  splits = {};
  const float total = KernelTotal(k);
  result = WorkImage(width, height, WorkImage::kUnwritten);
  ParallelRows(height, [&](int32_t y) {
    RgbaF* out = result.Row(y);
    for (int32_t x = 0; x < width; ++x) {
      const auto i = static_cast<size_t>(field.Index(x, y));
      out[x] = FinishPixel(sums[i], field, k, total, x, y, [&](int64_t source) {
        return PrefilterPixel(input.pixels[static_cast<size_t>(source)], k);
      });
    }
  });
  return true;
}

}  // namespace morix
