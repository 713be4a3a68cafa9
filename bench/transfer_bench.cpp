// The pixel transfer between a host and the engine, on the benchmarks' 1920 x 1080 layer: host buffers of
// each depth and a host that exchanges working rows (as the GEGL operation does, in bands of 64 rows). A copy
// (mix 0) and a highlight-only frame (radius 0) are nothing but transfer and are timed whole; the conversion
// into the working image and the output pass of a full-effect frame (the smallest one: radius 1, Draft) are
// timed alone, between the render's first two and its last two stop queries.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "bench/bench_layer.h"
#include "engine/api/render_bokeh.h"
#include "engine/kernel/bokeh_kernel.h"

namespace morix {
namespace {

// A host that holds the layer as float pixels in the working order (transparent black outside it) and keeps
// the output over the grown extent, handing rows over by copying them.
struct ExchangeHost {
  std::vector<RgbaF> layer;
  std::vector<RgbaF> output;
  IntRect outputRect;

  static void Read(void* context, int64_t x, int64_t y, int32_t width, int32_t rows, RgbaF* pixels,
                   int64_t stride) {
    const auto& host = *static_cast<const ExchangeHost*>(context);
    for (int32_t r = 0; r < rows; ++r) {
      RgbaF* row = pixels + r * stride;
      const int64_t j = y + r;
      for (int32_t i = 0; i < width; ++i) {
        const int64_t h = x + i;
        const bool inside = j >= 0 && j < kLayerHeight && h >= 0 && h < kLayerWidth;
        row[i] = inside ? host.layer[static_cast<size_t>(j * kLayerWidth + h)] : RgbaF{};
      }
    }
  }
  static void Write(void* context, int32_t x, int32_t y, int32_t width, int32_t rows, const RgbaF* pixels,
                    int64_t stride) {
    auto& host = *static_cast<ExchangeHost*>(context);
    const int64_t hostWidth = host.outputRect.right - host.outputRect.left;
    for (int32_t r = 0; r < rows; ++r) {
      const int64_t start = (y + r - host.outputRect.top) * hostWidth + (x - host.outputRect.left);
      std::memcpy(host.output.data() + start, pixels + r * stride,
                  sizeof(RgbaF) * static_cast<size_t>(width));
    }
  }
};

// Stamps the stop queries of one render, so that its first and its last pass can be timed alone.
struct QueryStamps {
  std::vector<std::chrono::steady_clock::time_point> times;
  static bool Stamp(void* data) {
    static_cast<QueryStamps*>(data)->times.push_back(std::chrono::steady_clock::now());
    return false;
  }
};

enum Pass : int64_t { kCopy = 0, kHighlightOnly = 1, kConvert = 2, kOutput = 3, kMixedOutput = 4 };
constexpr int64_t kExchange = 3;  // the `pixels` argument of the row exchange, after the three depths

void BM_Transfer(benchmark::State& state) {
  const int64_t pixels = state.range(0);
  const auto pass = static_cast<Pass>(state.range(1));
  BokehSettings settings;
  settings.processing = ProcessingMode::Cpu;
  settings.mix = pass == kCopy ? 0.0f : pass == kOutput || pass == kConvert ? 1.0f : 0.75f;
  settings.radius = pass == kCopy || pass == kHighlightOnly ? 0.0f : 1.0f;
  settings.lumaThreshold = pass == kHighlightOnly ? 0.5f : 0.0f;
  settings.quality = 0;
  const bool timesOnePass = pass != kCopy && pass != kHighlightOnly;

  QueryStamps stamps;
  SourceFrame frame;
  frame.frameWidth = kLayerWidth;
  frame.frameHeight = kLayerHeight;
  if (timesOnePass) {
    frame.abortCheck = QueryStamps::Stamp;
    frame.abortData = &stamps;
  }
  const IntRect extent = ExpandForKernel({0, 0, kLayerWidth, kLayerHeight}, settings, frame);

  const auto depth = static_cast<PixelDepth>(pixels == kExchange ? 2 : pixels);
  const HostBuffer layer = MakeLayer(depth);
  HostBuffer destination = MakeBuffer(extent, depth);
  // The row exchange reads the float layer's pixels, in bands of 64 rows as GEGL's tiles give them.
  ExchangeHost host;
  const WorkingRowExchange rows{&host, ExchangeHost::Read, ExchangeHost::Write, 64, 0};
  if (pixels == kExchange) {
    host.layer.resize(size_t{kLayerWidth} * kLayerHeight);
    for (int32_t y = 0; y < kLayerHeight; ++y)
      for (int32_t x = 0; x < kLayerWidth; ++x)
        host.layer[static_cast<size_t>(y) * kLayerWidth + static_cast<size_t>(x)] =
            ReadPixel(layer.view, x, y);
    host.outputRect = extent;
    host.output.resize(static_cast<size_t>(extent.right - extent.left) *
                       static_cast<size_t>(extent.bottom - extent.top));
  }

  for (auto _ : state) {
    stamps.times.clear();
    const auto start = std::chrono::steady_clock::now();
    const bool done = pixels == kExchange
                          ? RenderBokehRows(rows, extent, settings, frame).complete
                          : RenderBokeh(layer.view, destination.view, settings, frame).complete;
    const auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(done);
    benchmark::ClobberMemory();
    std::chrono::duration<double> seconds = end - start;
    if (timesOnePass) {
      const auto& t = stamps.times;
      if (t.size() < 4) {
        state.SkipWithError("too few stop queries");
        break;
      }
      seconds = pass == kConvert ? t[1] - t[0] : t[t.size() - 1] - t[t.size() - 2];
    }
    state.SetIterationTime(seconds.count());
  }
  state.SetItemsProcessed(int64_t{extent.right - extent.left} * (extent.bottom - extent.top) *
                          state.iterations());
}

void TransferArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"pixels", "pass"});
  for (int64_t pixels : {int64_t{0}, int64_t{1}, int64_t{2}, kExchange}) {
    for (Pass pass : {kCopy, kHighlightOnly, kConvert, kOutput, kMixedOutput}) b->Args({pixels, pass});
  }
}

BENCHMARK(BM_Transfer)->Apply(TransferArgs)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morix
