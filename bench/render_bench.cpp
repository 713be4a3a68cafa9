// Whole-frame CPU renders through RenderBokeh: a 1920 x 1080 layer (its output grown by the kernel's margin,
// since edges are not repeated), 8-bit and float, several radii, two qualities, threshold off and on; and the
// gather stage alone. Every case runs on the fast gather and on the scalar reference (`path` 0), in the same
// process, so their ratio holds on a busy machine.
//
// Reported per run: the frame time (wall clock: the engine starts its own threads), the CPU time of the whole
// process (all worker threads), pixels per second of the working image, and ns_per_pixel_tap = wall time /
// (working pixels x taps), which compares runs whose radius and tap count differ. `threads` pins the row
// runner's worker count (0: what the system reports). Frames also report the most memory the render held at
// once (peak_MB, and peak_images in working-size images); the gather stage its distance from the floor of
// this kind of machine (x_floor: 0.169 ns per pixel-tap for the nine sums on two cores, load ports and
// multiply-add units saturated; meaningful with threads 0 on two cores).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "bench/bench_layer.h"
#include "bench/memory_meter.h"
#include "engine/api/render_bokeh.h"
#include "engine/fast/fast_blur.h"
#include "engine/fast/fast_gather.h"
#include "engine/fast/fast_prefilter.h"
#include "engine/fast/flat_area_summary.h"
#include "engine/fast/gather_kernels.h"
#include "engine/fast/instruction_set.h"
#include "engine/kernel/bokeh_kernel.h"
#include "engine/pipeline/cpu_pass_sequence.h"
#include "engine/reference/gather_pass.h"
#include "engine/reference/prefilter_pass.h"
#include "engine/runtime/large_buffer.h"
#include "engine/runtime/parallel_rows.h"
#include "engine/runtime/parallel_rows_testing.h"
#include "engine/transfer/pixel_transfer.h"

namespace morix {
namespace {

const HostBuffer& LayerOf(PixelDepth depth) {
  static const HostBuffer bits8 = MakeLayer(PixelDepth::Bits8);
  static const HostBuffer float32 = MakeLayer(PixelDepth::Float32);
  return depth == PixelDepth::Bits8 ? bits8 : float32;
}

// Forces the path of a run: 0 the scalar reference, 1 the widest instruction set this processor runs, 2 AVX2
// (what processors without 512-bit vectors run).
bool UsePath(benchmark::State& state, int64_t path) {
  ResetInstructionSet();
  ForceReferencePasses(path == 0);
  if (path == 0) return true;
  if (path == 2 && !ForceInstructionSet(InstructionSet::Avx2)) return false;
  state.SetLabel(InstructionSetName(ActiveInstructionSet()));
  return true;
}

// Pins the row runner for the run and restores it, and the automatic choice of path, when the run ends.
struct PinnedThreads {
  explicit PinnedThreads(int64_t threads) { detail::PinHardwareThreads(static_cast<uint32_t>(threads)); }
  ~PinnedThreads() {
    detail::PinHardwareThreads(0);
    ResetInstructionSet();
    ForceReferencePasses(false);
  }
};

void BM_RenderFrame(benchmark::State& state) {
  const auto depth = static_cast<PixelDepth>(state.range(0));
  const auto radius = static_cast<float>(state.range(1));
  const auto taps = state.range(2);
  const bool threshold = state.range(3) != 0;
  const PinnedThreads pinned(state.range(5));
  const auto gain = static_cast<float>(state.range(6));
  const bool repeatEdges = state.range(7) != 0;
  if (!UsePath(state, state.range(4))) state.SkipWithError("path not supported");

  BokehSettings settings;
  settings.radius = radius;
  settings.quality = taps == 720 ? 3 : 1;
  settings.highlightGain = gain;
  settings.lumaThreshold = threshold ? 0.6f : 0.0f;
  settings.repeatEdgePixels = repeatEdges;
  settings.processing = ProcessingMode::Cpu;
  SourceFrame frame;
  frame.frameWidth = kLayerWidth;
  frame.frameHeight = kLayerHeight;

  const IntRect extent = ExpandForKernel({0, 0, kLayerWidth, kLayerHeight}, settings, frame);
  HostBuffer destination = MakeBuffer(extent, depth);
  const HostBuffer& layer = LayerOf(depth);
  const MorixConstants k = BuildMorixConstants(1, 1, settings, frame);
  if (static_cast<int64_t>(k.count) != taps) state.SkipWithError("unexpected tap count");

  // The first render starts with nothing kept, so the peak is the render's own; the ones after it reuse its
  // blocks and hold no more.
  ReleaseKeptLargeBlocks();
  const size_t heldBefore = bench::HeldBytes();
  bench::ResetPeak();
  for (auto _ : state) {
    const bool done = RenderBokeh(layer.view, destination.view, settings, frame).complete;
    benchmark::DoNotOptimize(done);
    benchmark::ClobberMemory();
  }
  const double peakBytes = static_cast<double>(bench::PeakBytes() - heldBefore);
  const double keptBytes = static_cast<double>(KeptLargeBlockBytes());

  // The working image is the grown extent itself.
  const double workingPixels =
      static_cast<double>(extent.right - extent.left) * static_cast<double>(extent.bottom - extent.top);
  state.SetItemsProcessed(static_cast<int64_t>(workingPixels) * state.iterations());
  // A rate of (pixel-taps / 1e9) per second, inverted: nanoseconds per pixel-tap.
  state.counters["ns_per_pixel_tap"] =
      benchmark::Counter(workingPixels * static_cast<double>(taps) / 1e9,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["working_px"] = workingPixels;
  // The most the render held at once beyond the layer and the destination, in megabytes and in working
  // images of four floats a pixel (the CPU passes are allowed six).
  state.counters["peak_MB"] = peakBytes / 1e6;
  state.counters["peak_images"] = peakBytes / (workingPixels * 16.0);
  // What stays held between renders: the blocks kept for the next render of this size.
  state.counters["kept_MB"] = keptBytes / 1e6;
}

constexpr int64_t kFloat = static_cast<int64_t>(PixelDepth::Float32);
constexpr int64_t kBits8 = static_cast<int64_t>(PixelDepth::Bits8);

// The targets (float, Balanced, both cores, R = 20, 60, 150, 500; Ultra at R = 60), each on the fast path and
// on the reference, then the same on one thread, then 8-bit and threshold variants on the fast path; all with
// a highlight gain of 2, and the main radii again at the effect's default gain of 0 (no boost, so the weight
// planes of opaque areas are flat). `edges` 0 grows the frame by the kernel's reach with transparent margins
// (Repeat Edge Pixels off); 1 renders the layer's own rectangle, its edge pixels repeated (the effect's
// default), with no transparent pixels at all. Ultra also runs at small radii on the layer's rectangle.
void FrameArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"depth", "radius", "taps", "threshold", "path", "threads", "gain", "edges"});
  for (int64_t threads : {0, 1}) {
    for (int64_t radius : {20, 60, 150}) {
      for (int64_t path : {1, 0}) b->Args({kFloat, radius, 180, 0, path, threads, 2, 0});
    }
  }
  b->Args({kFloat, 500, 180, 0, 1, 0, 2, 0});
  b->Args({kFloat, 60, 720, 0, 1, 0, 2, 0});
  b->Args({kFloat, 60, 720, 0, 0, 0, 2, 0});
  for (int64_t radius : {20, 60}) {
    b->Args({kFloat, radius, 180, 1, 1, 0, 2, 0});
    b->Args({kBits8, radius, 180, 0, 1, 0, 2, 0});
    b->Args({kBits8, radius, 180, 1, 1, 0, 2, 0});
  }
  for (int64_t radius : {20, 60, 150, 500}) b->Args({kFloat, radius, 180, 0, 1, 0, 0, 0});
  b->Args({kFloat, 60, 720, 0, 1, 0, 0, 0});
  // The layer's own rectangle with its edges repeated: the effect's default, at gain 2 and at its default 0.
  for (int64_t gain : {2, 0}) {
    for (int64_t radius : {20, 60, 150, 500}) b->Args({kFloat, radius, 180, 0, 1, 0, gain, 1});
    b->Args({kFloat, 60, 720, 0, 1, 0, gain, 1});
  }
  // Small radii at Ultra, where many taps read the same pixels.
  for (int64_t radius : {5, 10, 20}) b->Args({kFloat, radius, 720, 0, 1, 0, 0, 1});
}

BENCHMARK(BM_RenderFrame)
    ->Apply(FrameArgs)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// The float layer as the gather and the prefilter see it: grown by the kernel's margin (edges not repeated),
// converted to the working form, with the constants of a frame of that size.
struct WorkingFrame {
  MorixConstants k;
  WorkImage input;
};

WorkingFrame MakeWorkingFrame(const BokehSettings& settings) {
  SourceFrame frame;
  frame.frameWidth = kLayerWidth;
  frame.frameHeight = kLayerHeight;
  const IntRect extent = ExpandForKernel({0, 0, kLayerWidth, kLayerHeight}, settings, frame);
  const int32_t width = extent.right - extent.left;
  const int32_t height = extent.bottom - extent.top;
  WorkingFrame working{BuildMorixConstants(width, height, settings, frame), WorkImage(width, height)};
  const HostBuffers buffers{LayerOf(PixelDepth::Float32).view, {}};
  ConvertPass(RowsOfBuffers(buffers), working.input, {extent.left, extent.top, extent.right, extent.bottom});
  return working;
}

// The gather stage alone on a working image of the frame's size at that radius (prefiltered once, outside the
// timed loop), in the engine's blocks of 128 rows: the cost that dominates a frame, without conversion, blurs
// or output. ns_per_pixel_tap here is per core when `threads` is 1.
void BM_Gather(benchmark::State& state) {
  const auto radius = static_cast<float>(state.range(0));
  const auto taps = state.range(1);
  const bool threshold = state.range(2) != 0;
  const PinnedThreads pinned(state.range(4));
  if (!UsePath(state, state.range(3))) state.SkipWithError("path not supported");
  BokehSettings settings;
  settings.radius = radius;
  settings.quality = taps == 720 ? 3 : 1;
  settings.highlightGain = 2.0f;
  settings.lumaThreshold = threshold ? 0.6f : 0.0f;
  settings.repeatEdgePixels = false;
  WorkingFrame working = MakeWorkingFrame(settings);
  const int32_t width = working.input.width;
  const int32_t height = working.input.height;
  const MorixConstants& k = working.k;
  WorkImage& input = working.input;
  const bool masked = k.threshold > 0.0f;
  const bool reference = ReferencePassesForced();
  const FastTaps fastTaps = PrepareFastTaps(k, width, height);
  PlaneSet planes;
  FastPlanes fast;
  if (reference) {
    planes = Prefilter(input, k);
  } else {
    fast = MakeFastPlanes(input, k, fastTaps);
  }
  input = WorkImage();
  WorkImage result(width, height);

  for (auto _ : state) {
    for (int32_t block = 0; block < height; block += 128) {
      const int32_t rows = std::min(128, height - block);
      if (reference) {
        ParallelRows(rows, [&](int32_t row) { GatherRow(planes, k, result, block + row); });
      } else {
        FastGatherBlock(fast, fastTaps, masked, SweepFor(ActiveInstructionSet()), result, block, rows);
      }
    }
    benchmark::ClobberMemory();
  }
  const double pixels = static_cast<double>(width) * height;
  state.SetItemsProcessed(static_cast<int64_t>(pixels) * state.iterations());
  state.counters["ns_per_pixel_tap"] =
      benchmark::Counter(pixels * static_cast<double>(taps) / 1e9,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  // The same rate over the floor's: pixel-taps per second at 0.169 ns each, inverted.
  constexpr double kFloorNsPerPixelTap = 0.169;
  state.counters["x_floor"] =
      benchmark::Counter(pixels * static_cast<double>(taps) * kFloorNsPerPixelTap / 1e9,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void GatherArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"radius", "taps", "threshold", "path", "threads"});
  for (int64_t threads : {1, 0}) {
    for (int64_t radius : {20, 60, 150}) b->Args({radius, 180, 0, 1, threads});
  }
  b->Args({60, 180, 1, 1, 0});
  b->Args({60, 720, 0, 1, 0});
  for (int64_t radius : {20, 60, 150}) b->Args({radius, 180, 0, 2, 0});
  // The reference is slow: one radius per thread count is enough for the speed-up.
  b->Args({60, 180, 0, 0, 1});
  b->Args({60, 180, 0, 0, 0});
}

BENCHMARK(BM_Gather)
    ->Apply(GatherArgs)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// The prefilter and pre-blur alone (the planes of the gather, made and summarised in bands as a frame makes
// them) on the working image of the frame's size at that radius, threshold off, on `threads` threads (0: what
// the system reports): the largest pass after the gather, and one whose cost barely grows with the radius.
void BM_Prefilter(benchmark::State& state) {
  const PinnedThreads pinned(state.range(1));
  BokehSettings settings;
  settings.radius = static_cast<float>(state.range(0));
  settings.highlightGain = 2.0f;
  settings.repeatEdgePixels = false;
  const WorkingFrame working = MakeWorkingFrame(settings);
  const int32_t width = working.input.width;
  const int32_t height = working.input.height;
  if (!PrefilterBlursInBands(working.k)) state.SkipWithError("the pre-blur is wider than the bands take");
  FastPlanes planes = AllocateFastPlanes(width, height, PrepareFastTaps(working.k, width, height), false);
  for (auto _ : state) {
    PrepareFlatAreaSummary(planes);
    FastPrefilterAndPreBlur(working.input, working.k, planes, 0, 1);
    FinishFlatAreaSummary(planes);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t{width} * height * state.iterations());
}

BENCHMARK(BM_Prefilter)
    ->ArgNames({"radius", "threads"})
    ->Args({20, 1})
    ->Args({20, 0})
    ->Args({150, 0})
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// The post-blur alone, both axes, on the layer's own rectangle at that radius's smoothing width, on every
// hardware thread: a pass that grows with the radius and is bound by memory rather than arithmetic.
void BM_PostBlur(benchmark::State& state) {
  BokehSettings settings;
  settings.radius = static_cast<float>(state.range(0));
  SourceFrame frame;
  frame.frameWidth = kLayerWidth;
  frame.frameHeight = kLayerHeight;
  const MorixConstants k = BuildMorixConstants(kLayerWidth, kLayerHeight, settings, frame);
  WorkImage image(kLayerWidth, kLayerHeight);
  const HostBuffers buffers{LayerOf(PixelDepth::Float32).view, {}};
  ConvertPass(RowsOfBuffers(buffers), image, {0, 0, kLayerWidth, kLayerHeight});
  std::vector<float> temp(static_cast<size_t>(kLayerWidth) * kLayerHeight * 4);
  for (auto _ : state) {
    BlurRowsIntoFloats(image, k.tapsX, k.sigmaX, temp.data());
    BlurFloatsIntoRows(temp.data(), k.tapsY, k.sigmaY, image);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t{kLayerWidth} * kLayerHeight * state.iterations());
  state.counters["taps"] = 2.0 * k.tapsX + 1.0;
}

BENCHMARK(BM_PostBlur)
    ->ArgName("radius")
    ->Arg(20)
    ->Arg(60)
    ->Arg(150)
    ->Arg(500)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morix
