#include "engine/depth_of_field/fast.h"

#include <algorithm>
#include <span>
#include <vector>

#include "engine/depth_of_field/composite.h"
#include "engine/depth_of_field/fill.h"
#include "engine/depth_of_field/ladder.h"
#include "engine/depth_of_field/level_rects.h"
#include "engine/depth_of_field/model.h"
#include "engine/fast/fast_blur.h"
#include "engine/fast/fast_gather.h"
#include "engine/fast/fast_planes.h"
#include "engine/fast/fast_prefilter.h"
#include "engine/fast/fast_taps.h"
#include "engine/fast/flat_area_summary.h"
#include "engine/kernel/bokeh_kernel.h"
#include "engine/kernel/prefilter_pixel.h"
#include "engine/runtime/large_buffer.h"
#include "engine/runtime/parallel_rows.h"
#include "engine/transfer/pixel_transfer.h"

namespace morix {
namespace {

// One band of a level (level_rects.h): its kernel record, its rectangle, the rows of it that it composites,
// and its taps for that rectangle.
struct LevelJob {
  int32_t level = 0;
  MorixConstants k{};
  Box box{};
  int32_t top = 0, bottom = 0;
  bool opaque = true;
  FastTaps taps;
};

// The images of one level's render, grown to the largest level it has held; its planes and the pre-blur's
// scratch plane lie in the batch's arena.
struct LevelStore {
  float* planes = nullptr;
  float* scratch = nullptr;  // null without a pre-blur
  WorkImage result, coverage, bare;
  bool bareIsCoverage = false;  // the level's bare coverage is its coverage (bare is not written)
};

// The floats of a level's planes and of its pre-blur's scratch plane (none without a pre-blur), each a whole
// number of cache lines so that the next one starts on a line of its own.
struct LevelFloats {
  size_t planes = 0;
  size_t scratch = 0;
};

size_t WholeLines(size_t floats) {
  constexpr size_t kLineFloats = 16;
  return (floats + kLineFloats - 1) / kLineFloats * kLineFloats;
}

LevelFloats FloatsOf(const LevelJob& job, bool masked) {
  const FastPlanes shape = ShapeFastPlanes(job.box.right - job.box.left, job.box.bottom - job.box.top,
                                           job.taps, masked, job.opaque ? 0 : 1);
  const bool preBlurred = job.k.tapsPreX > 0 || job.k.tapsPreY > 0;
  // The scratch plane is one channel's worth, padding included.
  return {WholeLines(FastPlaneFloats(shape)),
          preBlurred ? WholeLines(static_cast<size_t>(int64_t{shape.height} * shape.stride)) : 0};
}

void Reshape(WorkImage& image, int32_t width, int32_t height) {
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<size_t>(int64_t{width} * height));
}

// The level's planes over its box: the prefiltered planes times each source's share, the excess-weight
// channels as the fast prefilter makes them, and (unless its sources are all opaque, when the alpha channel
// is the share itself) the share in the last channel.
void LevelPlanesRow(const WorkImage& input, const DefocusField& field, std::span<const float> levels,
                    const LevelJob& job, const MorixConstants& k, FastPlanes& planes, int32_t y) {
  const bool masked = k.threshold > 0.0f;
  const Box& box = job.box;
  const int shareChannel = job.opaque ? -1 : planes.channels - 1;
  const int64_t row = int64_t{y} * planes.stride;
  float* out[FastPlanes::kMaxChannels];
  for (int ch = 0; ch < planes.channels; ++ch) out[ch] = planes.Channel(ch) + row;
  const RgbaF* in = input.Row(box.top + y) + box.left;
  const float* depth = field.depth.data() + field.Index(box.left, box.top + y);
  for (int32_t x = 0; x < planes.width; ++x) {
    const float share = ShareOfLevelAt(levels, job.level, depth[x]);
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
    if (shareChannel >= 0) out[shareChannel][x] = share;
  }
  for (int ch = 0; ch < planes.channels; ++ch) FillPadding(planes, ch, y);
}

// Renders one level over its box into `store`, whose images it sizes (reusing what they hold).
void RenderLevel(const WorkImage& input, const DefocusField& field, std::span<const float> levels,
                 const LevelJob& job, const MorixConstants& k, SweepFunction sweep, LevelStore& store) {
  const bool masked = k.threshold > 0.0f;
  const MorixConstants& lk = job.k;
  const Box& box = job.box;
  const int32_t width = box.right - box.left;
  const int32_t height = box.bottom - box.top;
  FastPlanes planes = ShapeFastPlanes(width, height, job.taps, masked, job.opaque ? 0 : 1);
  planes.data = LargeFloatsView(store.planes);
  ParallelRows(height, [&](int32_t y) { LevelPlanesRow(input, field, levels, job, k, planes, y); });
  if (store.scratch != nullptr) {
    FastPreBlur(planes, 0, 4, lk, store.scratch);
    FastPreBlur(planes, 4, 3, lk, store.scratch);
    if (masked) FastPreBlur(planes, 7, 3, lk, store.scratch);
    if (!job.opaque) FastPreBlur(planes, planes.channels - 1, 1, lk, store.scratch);
  }
  SummariseFlatAreas(planes);
  Reshape(store.result, width, height);
  Reshape(store.coverage, width, height);
  // Opaque sources without a threshold cover what their shares do: the coverages are the bare coverages.
  store.bareIsCoverage = job.opaque && !masked;
  if (!store.bareIsCoverage) Reshape(store.bare, width, height);
  const BareCoverageOut bareOut{job.opaque ? 3 : planes.channels - 1, &store.coverage,
                                store.bareIsCoverage ? nullptr : &store.bare};
  FastGatherBlock(planes, job.taps, masked, sweep, store.result, 0, height, &bareOut);
  if (lk.tapsX > 0 || lk.tapsY > 0) {
    // Seven padded planes or more hold the four floats per pixel that the blur keeps between its axes.
    float* temp = planes.data.get();
    for (WorkImage* image : {&store.result, &store.coverage, &store.bare}) {
      if (image == &store.bare && store.bareIsCoverage) continue;
      BlurRowsIntoFloats(*image, lk.tapsX, lk.sigmaX, temp);
      BlurFloatsIntoRows(temp, lk.tapsY, lk.sigmaY, *image);
    }
  }
}

// Composites row y of the level rendered into `store` into `sums` (the frame's width per row).
void CompositeRow(const LevelJob& job, const LevelStore& store, int32_t frameWidth, LayerSums* sums,
                  int32_t y) {
  const Box& box = job.box;
  if (y < job.top || y >= job.bottom) return;
  LayerSums* row = sums + static_cast<size_t>(int64_t{y} * frameWidth + box.left);
  const RgbaF* levelRow = store.result.Row(y - box.top);
  const RgbaF* coverageRow = store.coverage.Row(y - box.top);
  const RgbaF* bareRow = (store.bareIsCoverage ? store.coverage : store.bare).Row(y - box.top);
  for (int32_t x = 0; x < box.right - box.left; ++x)
    CompositeLevel(row[x], levelRow[x], coverageRow[x], bareRow[x]);
}

// Levels whose rectangles together cover at most this share of the frame render side by side, each on one
// thread: a small level's passes would otherwise each hand their rows to the workers and wait for them for
// little work. A larger level renders alone on all of them. The share bounds the batch's arena and images,
// most of the peak beside the frame's sums: at a quarter, a 1920 x 1080 frame at R = 60 with a ramp held
// 230 MB at its peak, at an eighth 206 MB (measured).
constexpr int64_t kBatchShareOfFrame = 8;  // an eighth

}  // namespace

bool RenderLayersFast(const WorkImage& input, const DefocusField& field, const BokehSettings& settings,
                      const SourceFrame& frame, const MorixConstants& k, float density, SweepFunction sweep,
                      WorkImage& result) {
  // Each level runs a dozen passes, most of them small: one crew of threads serves them all.
  const RowCrew crew;
  const int32_t width = input.width;
  const int32_t height = input.height;
  const std::vector<float> levels = FrameLevels(field, density);
  // Each source's split between its two levels is found again where a level needs it, rather than kept for
  // the frame: a plane of splits would be eight bytes a pixel of the peak, and fresh pages every frame.
  const std::vector<LevelSources> sources = SourcesOfLevels(input, field, levels);
  std::vector<LevelJob> jobs;  // the levels' bands, nearest level first
  for (size_t level = 0; level < levels.size(); ++level) {
    if (sources[level].box.Empty()) continue;
    const MorixConstants lk = LevelKernel(settings, frame, levels[level], width, height);
    for (const LevelBand& band : BandsOfLevel(sources[level], KernelMargin(lk), width, height)) {
      LevelJob& job = jobs.emplace_back();
      job.level = static_cast<int32_t>(level);
      job.k = lk;
      job.opaque = sources[level].opaque;
      job.box = band.rect;
      job.top = band.top;
      job.bottom = band.bottom;
      job.taps = PrepareFastTaps(job.k, job.box.right - job.box.left, job.box.bottom - job.box.top);
    }
  }
  // Cleared row by row on the workers, which touch its pages first.
  std::vector<LayerSums, PixelAllocator<LayerSums>> sums(input.pixels.size());
  ParallelRows(height, [&](int32_t y) {
    std::fill_n(sums.data() + static_cast<size_t>(int64_t{y} * width), width, LayerSums{});
  });
  // The batches, planned first so that every store is made once at the size its largest level needs: a
  // store grown level by level would take fresh pages (which the system clears) for every larger level.
  const int64_t frameArea = int64_t{width} * height;
  std::vector<std::pair<size_t, size_t>> batches;
  for (size_t first = 0; first < jobs.size();) {
    size_t end = first + 1;
    int64_t area = jobs[first].box.Area();
    while (end < jobs.size() && area + jobs[end].box.Area() <= frameArea / kBatchShareOfFrame) {
      area += jobs[end].box.Area();
      ++end;
    }
    batches.emplace_back(first, end);
    first = end;
  }
  // The levels' planes and scratch planes lie side by side in one arena, as large as the largest batch's
  // (in whole half-frames of floats, so that frames whose levels differ a little ask for the same block);
  // each store's images are made once at the size their largest level needs.
  const bool masked = k.threshold > 0.0f;
  std::vector<LevelStore> stores;
  LargeFloats arena;
  std::vector<size_t> offsets(jobs.size());  // each band's planes in the arena
  {
    size_t arenaFloats = 0;
    std::vector<size_t> pixels, barePixels;
    for (const auto& [first, end] : batches) {
      size_t used = 0;
      if (pixels.size() < end - first) {
        pixels.resize(end - first);
        barePixels.resize(end - first);
      }
      for (size_t i = first; i < end; ++i) {
        const LevelJob& job = jobs[i];
        offsets[i] = used;
        const LevelFloats floats = FloatsOf(job, masked);
        used += floats.planes + floats.scratch;
        const auto area = static_cast<size_t>(job.box.Area());
        pixels[i - first] = std::max(pixels[i - first], area);
        if (!job.opaque || masked) barePixels[i - first] = std::max(barePixels[i - first], area);
      }
      arenaFloats = std::max(arenaFloats, used);
    }
    const size_t unit = std::max<size_t>(input.pixels.size() / 2, 1);
    arena = AllocateLargeFloats((arenaFloats + unit - 1) / unit * unit);
    stores.resize(pixels.size());
    for (size_t i = 0; i < stores.size(); ++i) {
      for (WorkImage* image : {&stores[i].result, &stores[i].coverage}) image->pixels.reserve(pixels[i]);
      stores[i].bare.pixels.reserve(barePixels[i]);
    }
  }
  size_t asked = 0;  // levels whose abort query has been asked
  for (const auto& batch : batches) {
    // Plain copies: a lambda cannot capture a structured binding on every compiler.
    const size_t next = batch.first;
    const size_t end = batch.second;
    // One query for each level of the ladder up to the last of the batch, as a level at a time would ask.
    for (; asked <= static_cast<size_t>(jobs[end - 1].level); ++asked) {
      if (AbortRequested(frame)) return false;
    }
    const auto count = static_cast<int32_t>(end - next);
    for (size_t i = next; i < end; ++i) {
      LevelStore& store = stores[i - next];
      const LevelFloats floats = FloatsOf(jobs[i], masked);
      store.planes = arena.get() + offsets[i];
      store.scratch = floats.scratch > 0 ? store.planes + floats.planes : nullptr;
    }
    if (count == 1) {
      RenderLevel(input, field, levels, jobs[next], k, sweep, stores[0]);
    } else {
      ParallelBands(count, [&](int32_t i) {
        const RowThreadLimit alone(1);
        RenderLevel(input, field, levels, jobs[next + static_cast<size_t>(i)], k, sweep,
                    stores[static_cast<size_t>(i)]);
      });
    }
    ParallelRows(height, [&](int32_t y) {
      for (int32_t i = 0; i < count; ++i)
        CompositeRow(jobs[next + static_cast<size_t>(i)], stores[static_cast<size_t>(i)], width, sums.data(),
                     y);
    });
  }
  for (; asked < levels.size(); ++asked) {
    if (AbortRequested(frame)) return false;
  }
  if (AbortRequested(frame)) return false;
  // The levels' storage goes before the result is made: the peak holds one or the other.
  std::vector<LevelStore>().swap(stores);
  arena.reset();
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
