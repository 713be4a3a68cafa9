// Depth of field against the uniform render, in one run: the 1920 x 1080 float layer, the effect's defaults
// (edges repeated, Balanced, no boost) but for the radius R, on the CPU's widest path and every hardware
// thread. `map` 1 renders with a left-to-right ramp map (signed radius R x/1920, all behind the focus, so
// every radius from 0 to R occurs and the sharper pixels lie in front); `map` 0 is the uniform render at R.
// `height` 1080 renders the 1920 x 1080 layer, 2160 the same layer at 3840 x 2160 (the ramp spanning it).
// Reported: the frame time, and peak_MB, the most the render held at once beyond the layer, the destination
// and the map. Run with --benchmark_enable_random_interleaving=true and repetitions to interleave the cases.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "bench/bench_layer.h"
#include "bench/memory_meter.h"
#include "engine/api/defocus_map.h"
#include "engine/api/render_bokeh.h"
#include "engine/kernel/bokeh_kernel.h"
#include "engine/runtime/large_buffer.h"

namespace morix {
namespace {

// The float layer at 1080 or 2160 lines.
const HostBuffer& FloatLayer(int32_t height) {
  static const HostBuffer hd = MakeLayer(PixelDepth::Float32);
  static const HostBuffer uhd = MakeLayer(PixelDepth::Float32, 2 * kLayerWidth, 2 * kLayerHeight);
  return height == kLayerHeight ? hd : uhd;
}

struct RampMap {
  std::vector<float> radius;
  DefocusMap map;

  RampMap(float largest, int32_t width, int32_t height) {
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const float t = static_cast<float>(x) / static_cast<float>(width - 1);
        radius.push_back(largest * t);
      }
    }
    map = {radius.data(), width, height, width, 0, 0};
  }
};

void BM_Defocus(benchmark::State& state) {
  const auto radius = static_cast<float>(state.range(0));
  const bool withMap = state.range(1) != 0;
  const auto height = static_cast<int32_t>(state.range(2));
  if (height != kLayerHeight && height != 2 * kLayerHeight) {
    state.SkipWithError("height is 1080 or 2160");
    return;
  }
  const int32_t width = height == kLayerHeight ? kLayerWidth : 2 * kLayerWidth;
  BokehSettings settings;
  settings.radius = radius;
  settings.processing = ProcessingMode::Cpu;
  SourceFrame frame;
  frame.frameWidth = width;
  frame.frameHeight = height;
  const IntRect extent = ExpandForKernel({0, 0, width, height}, settings, frame);
  HostBuffer destination = MakeBuffer(extent, PixelDepth::Float32);
  const RampMap ramp(radius, width, height);
  const DefocusMap map = withMap ? ramp.map : DefocusMap{};
  // Made before the count starts, so that the first case run alone does not count the layer as the render's.
  const HostBuffer& layer = FloatLayer(height);

  ReleaseKeptLargeBlocks();
  const size_t heldBefore = bench::HeldBytes();
  bench::ResetPeak();
  for (auto _ : state) {
    const bool done = RenderBokeh(layer.view, destination.view, settings, frame, map).complete;
    benchmark::DoNotOptimize(done);
    benchmark::ClobberMemory();
  }
  state.counters["peak_MB"] = static_cast<double>(bench::PeakBytes() - heldBefore) / 1e6;
  state.SetItemsProcessed(int64_t{width} * height * state.iterations());
}

BENCHMARK(BM_Defocus)
    ->ArgNames({"radius", "map", "height"})
    ->ArgsProduct({{20, 60, 150}, {0, 1}, {1080, 2160}})
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morix
