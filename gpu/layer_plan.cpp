#include "gpu/layer_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/bokeh_formulas.h"
#include "engine/bokeh_kernel.h"
#include "engine/depth_of_field/ladder.h"
#include "engine/depth_of_field/model.h"

namespace morix {
namespace {

constexpr PixelRect kNoRect{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};

void Add(PixelRect& r, int32_t x, int32_t y) {
  r.left = std::min(r.left, x);
  r.top = std::min(r.top, y);
  r.right = std::max(r.right, x + 1);
  r.bottom = std::max(r.bottom, y + 1);
}

// How far from its pixel the gather reads, per axis: the farthest tap at the widest chroma scale, plus the
// bilinear footprint's second pixel and a pixel for the float rounding of the position.
KernelMargins GatherReach(const MorixConstants& k) {
  float farX = 0.0f;
  float farY = 0.0f;
  for (uint32_t t = 0; t < k.count && t < static_cast<uint32_t>(kMaxTaps); ++t) {
    farX = std::max(farX, std::fabs(k.taps[t].x));
    farY = std::max(farY, std::fabs(k.taps[t].y));
  }
  const float scale =
      std::max(std::fabs(formulas::RedTapScale(k.spread)), std::fabs(formulas::BlueTapScale(k.spread)));
  return {static_cast<int32_t>(std::ceil(scale * farX * std::fabs(k.radiusX))) + 2,
          static_cast<int32_t>(std::ceil(scale * farY * std::fabs(k.radiusY))) + 2};
}

}  // namespace

PixelRect GrownWithin(const PixelRect& r, int32_t x, int32_t y, int32_t width, int32_t height) {
  const auto clip = [](int64_t v, int32_t limit) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, 0, limit));
  };
  return {clip(int64_t{r.left} - x, width), clip(int64_t{r.top} - y, height),
          clip(int64_t{r.right} + x, width), clip(int64_t{r.bottom} + y, height)};
}

LevelRects RectsOfLevel(const MorixConstants& kernel, const PixelRect& sources, int32_t width,
                        int32_t height) {
  const KernelMargins whole = KernelMargin(kernel);
  const KernelMargins gather = GatherReach(kernel);
  const auto tapsX = static_cast<int32_t>(kernel.tapsX);
  const auto tapsY = static_cast<int32_t>(kernel.tapsY);
  const auto preX = static_cast<int32_t>(kernel.tapsPreX);
  const auto preY = static_cast<int32_t>(kernel.tapsPreY);
  LevelRects r;
  r.composite = GrownWithin(sources, std::max(whole.x, gather.x + preX + tapsX),
                            std::max(whole.y, gather.y + preY + tapsY), width, height);
  r.smooth = r.composite;
  r.gather = GrownWithin(r.smooth, tapsX, tapsY, width, height);
  r.preBlur = GrownWithin(r.gather, gather.x, gather.y, width, height);
  r.split = GrownWithin(r.preBlur, preX, preY, width, height);
  return r;
}

LayerPlan PlanLayers(const DefocusField& field, const BokehSettings& settings, const SourceFrame& frame) {
  LayerPlan plan;
  plan.levels = FrameLevels(field, 1.0f);
  const auto count = static_cast<int32_t>(plan.levels.size());
  const int32_t width = field.width;
  const int32_t height = field.height;
  std::vector<PixelRect> sources(plan.levels.size(), kNoRect);
  plan.field = WorkImage(width, height, WorkImage::kUnwritten);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const auto i = static_cast<size_t>(field.Index(x, y));
      const LevelSplit split = SplitBetweenLevels(plan.levels, field.depth[i]);
      if (split.upper < 1.0f) Add(sources[static_cast<size_t>(split.lower)], x, y);
      if (split.upper > 0.0f) Add(sources[static_cast<size_t>(split.lower + 1)], x, y);
      plan.field.pixels[i] = {field.depth[i], field.scale[i], 0.0f, 0.0f};
    }
  }
  for (int32_t n = 0; n < count; ++n) {
    const auto at = static_cast<size_t>(n);
    if (sources[at].Empty()) continue;
    LevelPass pass{LevelKernel(settings, frame, plan.levels[at], width, height), {}, sources[at]};
    pass.level.levelIndex = static_cast<uint32_t>(n);
    pass.level.levelCount = static_cast<uint32_t>(count);
    pass.level.nearestLevel = plan.levels.front();
    pass.level.farthestLevel = plan.levels.back();
    pass.level.levelRadius = plan.levels[at];
    pass.level.levelBelow = n > 0 ? plan.levels[at - 1] : plan.levels[at];
    pass.level.levelAbove = n + 1 < count ? plan.levels[at + 1] : plan.levels[at];
    plan.passes.push_back(pass);
  }
  return plan;
}

}  // namespace morix
