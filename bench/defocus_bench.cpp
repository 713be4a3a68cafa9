// Depth of field against the uniform render, in one run: the 1920 x 1080 float layer, the effect's defaults
// (edges repeated, Balanced, no boost) but for the radius R, on the CPU's widest path and every hardware
// thread. `map` 1 renders with a left-to-right ramp map (signed radius R x/1920, all behind the focus, so
// every radius from 0 to R occurs and the sharper pixels lie in front); `map` 0 is the uniform render at R.
// Reported: the frame time, and peak_MB, the most the render held at once beyond the layer, the destination
// and the map.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "bench/bench_layer.h"
#include "bench/memory_meter.h"
#include "engine/bokeh_kernel.h"
#include "engine/defocus_map.h"
#include "engine/large_buffer.h"
#include "engine/render_bokeh.h"

namespace morix {
namespace {

const HostBuffer& FloatLayer() {
  static const HostBuffer layer = MakeLayer(PixelDepth::Float32);
  return layer;
}

struct RampMap {
  std::vector<float> radius;
  DefocusMap map;

  explicit RampMap(float largest) {
    for (int32_t y = 0; y < kLayerHeight; ++y) {
      for (int32_t x = 0; x < kLayerWidth; ++x) {
        const float t = static_cast<float>(x) / static_cast<float>(kLayerWidth - 1);
        radius.push_back(largest * t);
      }
    }
    map = {radius.data(), kLayerWidth, kLayerHeight, kLayerWidth, 0, 0};
  }
};

void BM_Defocus(benchmark::State& state) {
  const auto radius = static_cast<float>(state.range(0));
  const bool withMap = state.range(1) != 0;
  BokehSettings settings;
  settings.radius = radius;
  settings.processing = ProcessingMode::Cpu;
  SourceFrame frame;
  frame.frameWidth = kLayerWidth;
  frame.frameHeight = kLayerHeight;
  const IntRect extent = ExpandForKernel({0, 0, kLayerWidth, kLayerHeight}, settings, frame);
  HostBuffer destination = MakeBuffer(extent, PixelDepth::Float32);
  const RampMap ramp(radius);
  const DefocusMap map = withMap ? ramp.map : DefocusMap{};
  // Made before the count starts, so that the first case run alone does not count the layer as the render's.
  const HostBuffer& layer = FloatLayer();

  ReleaseKeptLargeBlocks();
  const size_t heldBefore = bench::HeldBytes();
  bench::ResetPeak();
  for (auto _ : state) {
    const bool done = RenderBokeh(layer.view, destination.view, settings, frame, map);
    benchmark::DoNotOptimize(done);
    benchmark::ClobberMemory();
  }
  state.counters["peak_MB"] = static_cast<double>(bench::PeakBytes() - heldBefore) / 1e6;
  state.SetItemsProcessed(int64_t{kLayerWidth} * kLayerHeight * state.iterations());
}

BENCHMARK(BM_Defocus)
    ->ArgNames({"radius", "map"})
    ->ArgsProduct({{20, 60, 150}, {0, 1}})
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morix
