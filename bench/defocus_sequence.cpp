// morix_defocus_sequence: a sequence of depth-of-field frames of one size, as a farm renders a shot, timed
// frame by frame with the page faults each frame takes (the process's minor and major faults over the
// frame): the benchmarks' float layer (bench_layer.h, the effect's defaults but for the radius) under the
// ramp map (signed radius R x / (width - 1), all behind the focus), in one of three sequences:
//
//   same       the same map every frame;
//   alternate  the map and the uniform render in turn (a shot whose frames mix both);
//   pull       the ramp moving towards the focus by R / 2 over the frames (a focus pull: every frame's levels
//              and their buffers differ a little from the last one's).
//
//   morix_defocus_sequence [--sequence same|alternate|pull] [--radius 60] [--frames 12] [--threads N]
//
// Two frames are rendered first and not counted. Reported per kind of frame (map, uniform): the fastest and
// the median wall time and the mean faults a frame. A frame that faults in its buffers afresh pays the
// system's clearing of every page; frames that reuse the blocks the ones before gave back take few faults.
// Pin it (`taskset -c 2-7 ... --threads 6`). Exit code 0 when every frame rendered, 1 on a failure, 2 for a
// bad option.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_layer.h"
#include "engine/api/defocus_map.h"
#include "engine/api/render_bokeh.h"
#include "engine/kernel/bokeh_kernel.h"

namespace morix {
namespace {

double Faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_minflt) + static_cast<double>(usage.ru_majflt);
}

struct Kind {
  std::vector<double> ms;
  double faults = 0.0;

  void Print(const char* name) const {
    if (ms.empty()) return;
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    std::printf("%-8s %6zu %11.1f %11.1f %13.0f\n", name, ms.size(), sorted.front(),
                sorted[sorted.size() / 2], faults / static_cast<double>(ms.size()));
  }
};

int Run(int argc, char** argv) {
  std::string sequence = "same";
  int radius = 60;
  int frames = 12;
  int threads = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool ok =
        i + 1 < argc &&
        ((arg == "--sequence" &&
          (sequence = argv[i + 1], sequence == "same" || sequence == "alternate" || sequence == "pull")) ||
         (arg == "--radius" && (radius = std::atoi(argv[i + 1])) >= 1 && radius <= 500) ||
         (arg == "--frames" && (frames = std::atoi(argv[i + 1])) >= 1) ||
         (arg == "--threads" && (threads = std::atoi(argv[i + 1])) >= 1));
    if (!ok) {
      std::fprintf(
          stderr,
          "usage: morix_defocus_sequence [--sequence same|alternate|pull] [--radius 60] [--frames 12] "
          "[--threads N]\n");
      return 2;
    }
    ++i;
  }
  const HostBuffer layer = MakeLayer(PixelDepth::Float32);
  const int32_t w = layer.view.width;
  const int32_t h = layer.view.height;
  BokehSettings settings;
  settings.radius = static_cast<float>(radius);
  settings.processing = ProcessingMode::Cpu;
  SourceFrame frame;
  frame.frameWidth = w;
  frame.frameHeight = h;
  frame.maxThreads = threads;
  HostBuffer destination = MakeBuffer(ExpandForKernel({0, 0, w, h}, settings, frame), PixelDepth::Float32);
  std::vector<float> ramp(static_cast<size_t>(w) * static_cast<size_t>(h));
  Kind map, uniform;
  for (int n = 0; n < frames + 2; ++n) {
    const bool withMap = sequence != "alternate" || n % 2 == 0;
    const float shift = sequence == "pull" ? 0.5f * static_cast<float>(radius) * static_cast<float>(n) /
                                                 static_cast<float>(frames)
                                           : 0.0f;
    if (withMap) {
      for (size_t i = 0; i < ramp.size(); ++i) {
        ramp[i] = static_cast<float>(radius) * static_cast<float>(i % static_cast<size_t>(w)) /
                      static_cast<float>(w - 1) -
                  shift;
      }
    }
    const DefocusMap defocus = withMap ? DefocusMap{ramp.data(), w, h, w, 0, 0} : DefocusMap{};
    const double faultsBefore = Faults();
    const auto start = std::chrono::steady_clock::now();
    if (!RenderBokeh(layer.view, destination.view, settings, frame, defocus).complete) {
      std::fprintf(stderr, "frame %d: the render stopped\n", n);
      return 1;
    }
    const double ms = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1e3;
    if (n < 2) continue;
    Kind& kind = withMap ? map : uniform;
    kind.ms.push_back(ms);
    kind.faults += Faults() - faultsBefore;
  }
  std::printf("sequence %s, R = %d, %s threads; ramp map 0..R behind the focus\n\n", sequence.c_str(), radius,
              threads > 0 ? std::to_string(threads).c_str() : "the process's");
  std::printf("%-8s %6s %11s %11s %13s\n", "frames", "count", "fastest ms", "median ms", "faults/frame");
  map.Print("map");
  uniform.Print("uniform");
  return 0;
}

}  // namespace
}  // namespace morix

int main(int argc, char** argv) {
  try {
    return morix::Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "morix_defocus_sequence: %s\n", e.what());
    return 1;
  }
}
