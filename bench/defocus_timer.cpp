// morix_defocus_timer: depth of field against the uniform render, and 3840 x 2160 against 1920 x 1080, timed
// interleaved in one run: at each radius, every round renders the benchmarks' float layer (bench_layer.h, the
// effect's defaults but for the radius: Balanced, gain 0, edges repeated, CPU) four ways, each way starting a
// round in turn: with the ramp map and uniform, at 1080p and at the same layer drawn at 3840 x 2160. The
// ramp: signed radius R x / (width - 1), all behind the focus. Reported: median wall times, the medians of
// the rounds' ratios map / uniform (at each size) and 2160p / 1080p (with the map, and uniform), and each
// way's peak memory (the most held at once beyond the layer, the destination and the map, counted by
// memory_meter.cpp in a render of its own before the rounds, after a first render of every way, with no
// blocks kept from another).
//
//   morix_defocus_timer [--radii 20,60,150] [--rounds 5] [--threads N] [--stat median|fastest] [--ideal]
//
// --stat fastest reports each way's fastest round and the ratios of those instead of medians. --ideal adds
// two ways, the ramp through the ideal per-source spread (our depth of field before the layered model) at
// both sizes: before and after in one run.
//
// Pin it (`taskset -c 2-7 ... --threads 6`): the render runs on at most --threads threads (default: the
// process's processors, at most 6). Exit code 0 when every frame rendered, 1 on a failure, 2 for a bad
// option.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_layer.h"
#include "bench/memory_meter.h"
#include "engine/api/defocus_map.h"
#include "engine/api/render_bokeh.h"
#include "engine/depth_of_field/testing.h"
#include "engine/kernel/bokeh_kernel.h"
#include "engine/runtime/large_buffer.h"

namespace morix {
namespace {

struct Options {
  std::vector<int> radii{20, 60, 150};
  int rounds = 5;
  int threads = 0;
  bool fastest = false;
  bool ideal = false;
};

// One way of rendering: a layer, its destination, the map or none.
struct Way {
  std::string name;
  const HostBuffer* layer = nullptr;
  HostBuffer destination;
  BokehSettings settings;
  SourceFrame frame;
  std::vector<float> radius;  // empty: uniform
  bool ideal = false;         // the map through the ideal per-source spread instead of the product's passes
  std::vector<double> wall;   // seconds, one a round
  double peakMb = 0.0;
};

Way MakeWay(const char* name, const HostBuffer& layer, int radius, bool withMap, int threads,
            bool ideal = false) {
  Way way;
  way.name = name;
  way.ideal = ideal;
  way.layer = &layer;
  const int32_t w = layer.view.width;
  const int32_t h = layer.view.height;
  way.settings.radius = static_cast<float>(radius);
  way.settings.processing = ProcessingMode::Cpu;
  way.frame.frameWidth = w;
  way.frame.frameHeight = h;
  way.frame.maxThreads = threads;
  way.destination = MakeBuffer(ExpandForKernel({0, 0, w, h}, way.settings, way.frame), PixelDepth::Float32);
  if (withMap) {
    way.radius.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (size_t i = 0; i < way.radius.size(); ++i) {
      way.radius[i] = static_cast<float>(radius) * static_cast<float>(i % static_cast<size_t>(w)) /
                      static_cast<float>(w - 1);
    }
  }
  return way;
}

void Render(const Way& way) {
  const int32_t w = way.layer->view.width;
  const DefocusMap map =
      way.radius.empty() ? DefocusMap{} : DefocusMap{way.radius.data(), w, way.layer->view.height, w, 0, 0};
  const bool done =
      way.ideal ? detail::RenderBokehWithPasses(way.layer->view, way.destination.view, way.settings,
                                                way.frame, map, {DefocusForm::IdealFast, 1.0f})
                : RenderBokeh(way.layer->view, way.destination.view, way.settings, way.frame, map).complete;
  if (!done) {
    throw std::runtime_error(way.name + ": the render stopped");
  }
}

double Seconds(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// A way's time: its fastest round with `fastest` (the round least disturbed on a machine that others load),
// else the median.
double TimeOf(const Way& way, bool fastest) {
  return fastest ? *std::min_element(way.wall.begin(), way.wall.end()) : Median(way.wall);
}

// The median of the rounds' a / b, or with `fastest` the ratio of the fastest rounds.
double RatioOf(const Way& a, const Way& b, bool fastest) {
  if (fastest) return TimeOf(a, true) / TimeOf(b, true);
  std::vector<double> r;
  for (size_t i = 0; i < a.wall.size(); ++i) r.push_back(a.wall[i] / b.wall[i]);
  return Median(r);
}

bool ParseList(const char* text, std::vector<int>& out) {
  out.clear();
  const std::string list = text;
  size_t start = 0;
  while (start <= list.size()) {
    const size_t comma = std::min(list.find(',', start), list.size());
    const std::string item = list.substr(start, comma - start);
    char* end = nullptr;
    const long v = std::strtol(item.c_str(), &end, 10);
    if (item.empty() || *end != '\0' || v < 1 || v > 500) return false;
    out.push_back(static_cast<int>(v));
    start = comma + 1;
  }
  return !out.empty();
}

int Run(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--ideal") {
      options.ideal = true;
      continue;
    }
    if (i + 1 < argc && arg == "--stat" &&
        (std::string(argv[i + 1]) == "median" || std::string(argv[i + 1]) == "fastest")) {
      options.fastest = std::string(argv[++i]) == "fastest";
      continue;
    }
    const bool ok = i + 1 < argc && ((arg == "--radii" && ParseList(argv[i + 1], options.radii)) ||
                                     (arg == "--rounds" && (options.rounds = std::atoi(argv[i + 1])) >= 1) ||
                                     (arg == "--threads" && (options.threads = std::atoi(argv[i + 1])) >= 1));
    if (!ok) {
      std::fprintf(stderr,
                   "usage: morix_defocus_timer [--radii 20,60,150] [--rounds 5] [--threads N] [--stat "
                   "median|fastest]\n");
      return 2;
    }
    ++i;
  }
  const HostBuffer hd = MakeLayer(PixelDepth::Float32);
  const HostBuffer uhd = MakeLayer(PixelDepth::Float32, 2 * kLayerWidth, 2 * kLayerHeight);
  std::printf(
      "float layer, Balanced, gain 0, edges repeated, CPU, %s threads; ramp map 0..R behind the focus\n\n",
      options.threads > 0 ? std::to_string(options.threads).c_str() : "the process's");
  std::printf("%6s %6s %11s %11s %11s %11s %9s %9s %9s %9s %9s %9s %9s %9s", "radius", "rounds", "map ms",
              "unif ms", "4K map ms", "4K unif ms", "map/unif", "4K m/u", "4K/HD map", "4K/HD u", "map MB",
              "unif MB", "4K map MB", "4K u MB");
  if (options.ideal) {
    std::printf(" %11s %11s %9s %9s %9s %9s", "ideal ms", "4K ideal", "id/unif", "4K/HD id", "ideal MB",
                "4K id MB");
  }
  std::printf("\n");
  try {
    for (const int radius : options.radii) {
      std::vector<Way> ways;
      ways.push_back(MakeWay("map", hd, radius, true, options.threads));
      ways.push_back(MakeWay("uniform", hd, radius, false, options.threads));
      ways.push_back(MakeWay("4K map", uhd, radius, true, options.threads));
      ways.push_back(MakeWay("4K uniform", uhd, radius, false, options.threads));
      if (options.ideal) {
        ways.push_back(MakeWay("ideal", hd, radius, true, options.threads, true));
        ways.push_back(MakeWay("4K ideal", uhd, radius, true, options.threads, true));
      }
      // A first render of each way makes what a process makes once (tables, the threads' own state).
      for (const Way& way : ways) Render(way);
      for (Way& way : ways) {
        ReleaseKeptLargeBlocks();
        const size_t before = bench::HeldBytes();
        bench::ResetPeak();
        Render(way);
        way.peakMb = static_cast<double>(bench::PeakBytes() - before) / 1e6;
      }
      for (int round = 0; round < options.rounds; ++round) {
        for (size_t k = 0; k < ways.size(); ++k) {
          Way& way = ways[(static_cast<size_t>(round) + k) % ways.size()];
          way.wall.push_back(Seconds([&] { Render(way); }));
        }
      }
      std::printf("%6d %6d %11.1f %11.1f %11.1f %11.1f %9.2f %9.2f %9.2f %9.2f %9.1f %9.1f %9.1f %9.1f",
                  radius, options.rounds, 1e3 * TimeOf(ways[0], options.fastest),
                  1e3 * TimeOf(ways[1], options.fastest), 1e3 * TimeOf(ways[2], options.fastest),
                  1e3 * TimeOf(ways[3], options.fastest), RatioOf(ways[0], ways[1], options.fastest),
                  RatioOf(ways[2], ways[3], options.fastest), RatioOf(ways[2], ways[0], options.fastest),
                  RatioOf(ways[3], ways[1], options.fastest), ways[0].peakMb, ways[1].peakMb, ways[2].peakMb,
                  ways[3].peakMb);
      if (options.ideal) {
        std::printf(" %11.1f %11.1f %9.2f %9.2f %9.1f %9.1f", 1e3 * TimeOf(ways[4], options.fastest),
                    1e3 * TimeOf(ways[5], options.fastest), RatioOf(ways[4], ways[1], options.fastest),
                    RatioOf(ways[5], ways[4], options.fastest), ways[4].peakMb, ways[5].peakMb);
      }
      std::printf("\n");
      std::fflush(stdout);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "morix_defocus_timer: %s\n", e.what());
    return 1;
  }
  std::printf("\n%s; MB: the most the render held at once beyond the layer, the destination and the map\n",
              options.fastest ? "each way's fastest round and the ratios of those"
                              : "medians of the wall times and of the rounds' ratios");
  return 0;
}

}  // namespace
}  // namespace morix

int main(int argc, char** argv) {
  return morix::Run(argc, argv);
}
