// Whole-frame CPU renders through RenderBokeh: a 1920 x 1080 layer (its output grown by the kernel's margin,
// since edges are not repeated), 8-bit and float, two radii, two qualities, threshold off and on.
//
// Reported per run: the frame time (wall clock: the engine starts its own threads), pixels per second of the
// working image, and ns_per_pixel_tap = frame time / (working pixels x taps), which compares runs whose
// radius and tap count differ.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "bokeh_kernel.h"
#include "gather_pass.h"
#include "parallel_rows.h"
#include "parallel_rows_testing.h"
#include "pixel_transfer.h"
#include "prefilter_pass.h"
#include "render_bokeh.h"

namespace morix {
namespace {

constexpr int32_t kLayerWidth = 1920;
constexpr int32_t kLayerHeight = 1080;

struct HostBuffer {
  std::vector<std::byte> bytes;
  ImageView view;
};

HostBuffer MakeBuffer(const IntRect& rect, PixelDepth depth) {
  HostBuffer buffer;
  const int32_t width = rect.right - rect.left;
  const int32_t height = rect.bottom - rect.top;
  const int64_t rowBytes = int64_t{width} * BytesPerPixel(depth);
  buffer.bytes.assign(static_cast<size_t>(rowBytes * height), std::byte{0});
  buffer.view = {buffer.bytes.data(), width, height, rowBytes, rect.left, rect.top, depth};
  return buffer;
}

// A layer with soft gradients and a sprinkling of small bright spots, so the boost and the highlight mask
// have something to work on.
HostBuffer MakeLayer(PixelDepth depth) {
  HostBuffer layer = MakeBuffer({0, 0, kLayerWidth, kLayerHeight}, depth);
  for (int32_t y = 0; y < kLayerHeight; ++y) {
    for (int32_t x = 0; x < kLayerWidth; ++x) {
      const float u = static_cast<float>(x) / kLayerWidth;
      const float v = static_cast<float>(y) / kLayerHeight;
      const bool spot = (x % 97 < 3) && (y % 89 < 3);
      const float level = spot ? 1.0f : 0.15f + 0.5f * u * v;
      WritePixel(layer.view, x, y, {level, 0.3f + 0.4f * v, spot ? 0.9f : 0.2f + 0.3f * u, 1.0f});
    }
  }
  return layer;
}

const HostBuffer& LayerOf(PixelDepth depth) {
  static const HostBuffer bits8 = MakeLayer(PixelDepth::Bits8);
  static const HostBuffer float32 = MakeLayer(PixelDepth::Float32);
  return depth == PixelDepth::Bits8 ? bits8 : float32;
}

void BM_RenderFrame(benchmark::State& state) {
  const auto depth = static_cast<PixelDepth>(state.range(0));
  const auto radius = static_cast<float>(state.range(1));
  const auto taps = state.range(2);
  const bool threshold = state.range(3) != 0;

  BokehSettings settings;
  settings.radius = radius;
  settings.quality = taps == 720 ? 3 : 1;
  settings.highlightGain = 2.0f;
  settings.lumaThreshold = threshold ? 0.6f : 0.0f;
  settings.repeatEdgePixels = false;
  settings.processing = ProcessingMode::Cpu;
  SourceFrame frame;
  frame.frameWidth = kLayerWidth;
  frame.frameHeight = kLayerHeight;

  const IntRect extent = ExpandForKernel({0, 0, kLayerWidth, kLayerHeight}, settings, frame);
  HostBuffer destination = MakeBuffer(extent, depth);
  const HostBuffer& layer = LayerOf(depth);
  const MorixConstants k = BuildMorixConstants(1, 1, settings, frame);
  if (static_cast<int64_t>(k.count) != taps) state.SkipWithError("unexpected tap count");

  for (auto _ : state) {
    const bool done = RenderBokeh(layer.view, destination.view, settings, frame);
    benchmark::DoNotOptimize(done);
    benchmark::ClobberMemory();
  }

  // The working image is the grown extent itself.
  const double workingPixels =
      static_cast<double>(extent.right - extent.left) * static_cast<double>(extent.bottom - extent.top);
  state.SetItemsProcessed(static_cast<int64_t>(workingPixels) * state.iterations());
  // A rate of (pixel-taps / 1e9) per second, inverted: nanoseconds per pixel-tap.
  state.counters["ns_per_pixel_tap"] =
      benchmark::Counter(workingPixels * static_cast<double>(taps) / 1e9,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["working_px"] = workingPixels;
}

void FrameArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"depth", "radius", "taps", "threshold"});
  for (int64_t depth : {static_cast<int64_t>(PixelDepth::Bits8), static_cast<int64_t>(PixelDepth::Float32)})
    for (int64_t radius : {20, 60})
      for (int64_t taps : {180, 720})
        for (int64_t threshold : {0, 1}) b->Args({depth, radius, taps, threshold});
}

BENCHMARK(BM_RenderFrame)->Apply(FrameArgs)->UseRealTime()->Unit(benchmark::kMillisecond);

// The gather stage alone on a 512 x 512 working image (prefiltered once, outside the timed loop), all rows in
// one ParallelRows call: the cost that dominates a frame, without conversion, blurs or output.
void BM_Gather(benchmark::State& state) {
  const auto radius = static_cast<float>(state.range(0));
  const auto taps = state.range(1);
  const bool threshold = state.range(2) != 0;
  BokehSettings settings;
  settings.radius = radius;
  settings.quality = taps == 720 ? 3 : 1;
  settings.highlightGain = 2.0f;
  settings.lumaThreshold = threshold ? 0.6f : 0.0f;
  constexpr int32_t kSide = 512;
  const MorixConstants k = BuildMorixConstants(kSide, kSide, settings, SourceFrame{});
  WorkImage input(kSide, kSide);
  const HostBuffer& layer = LayerOf(PixelDepth::Float32);
  for (int32_t y = 0; y < kSide; ++y) ConvertRow(input, layer.view, {0, 0, kSide, kSide}, y);
  const PlaneSet planes = Prefilter(input, k);
  WorkImage result(kSide, kSide);

  for (auto _ : state) {
    ParallelRows(kSide, [&](int32_t y) { GatherRow(planes, k, result, y); });
    benchmark::ClobberMemory();
  }
  detail::PinHardwareThreads(0);
  const double pixels = double{kSide} * kSide;
  state.SetItemsProcessed(static_cast<int64_t>(pixels) * state.iterations());
  state.counters["ns_per_pixel_tap"] =
      benchmark::Counter(pixels * static_cast<double>(taps) / 1e9,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_Gather)
    ->ArgNames({"radius", "taps", "threshold", "threads"})
    ->Args({20, 180, 0, 1})
    ->Args({20, 180, 0, 0})
    ->Args({20, 180, 1, 0})
    ->Args({60, 720, 0, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morix
