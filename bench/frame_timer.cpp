// morix_frame_timer: the whole CPU render of the benchmarks' 1920 x 1080 float layer at the effect's defaults
// (Balanced, gain 0, edges repeated), timed pass by pass. A plain program with no benchmark library, so that
// the same source builds natively and for Windows, and the two builds' times can be set side by side on one
// machine (scripts/bench-windows runs both).
//
//   morix_frame_timer [--radii 20,60,150] [--rounds 7] [--threads N] [--set widest|baseline|avx2|avx512]
//
// Each radius renders `rounds` times and keeps each column's fastest run. `frame` is a render without a stop
// query, as a command-line render runs; the pass columns come from a render with one, as a host runs it
// (which asks between passes and before each block of 128 gather rows): each query notes the time, and the
// render's documented order of queries gives each pass its share. `hosted` is that render's whole time.
// `starts` counts the threads that each form of render starts (each pass starts and joins its own workers),
// and the header gives what one start and join costs here: a cost that the system sets, not the engine
// (under Wine it is tens of times what it is natively).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_layer.h"
#include "engine/api/render_bokeh.h"
#include "engine/fast/instruction_set.h"
#include "engine/kernel/bokeh_kernel.h"
#include "engine/pipeline/cpu_pass_sequence.h"
#include "engine/runtime/parallel_rows_testing.h"

namespace morix {
namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

struct Options {
  std::vector<int> radii{20, 60, 150};
  int rounds = 7;
  int threads = 0;
  std::string set = "widest";
};

[[noreturn]] void Usage(const char* problem) {
  std::fprintf(
      stderr,
      "morix_frame_timer: %s\nusage: morix_frame_timer [--radii 20,60,150] [--rounds 7] [--threads N] "
      "[--set widest|baseline|avx2|avx512]\n",
      problem);
  std::exit(2);
}

int PositiveNumber(const char* text) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < 1 || v > 100000) Usage("expected a positive whole number");
  return static_cast<int>(v);
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) Usage("every option takes a value");
    const char* value = argv[++i];
    if (arg == "--radii") {
      o.radii.clear();
      std::string list = value;
      for (size_t start = 0; start <= list.size();) {
        const size_t comma = std::min(list.find(',', start), list.size());
        o.radii.push_back(PositiveNumber(list.substr(start, comma - start).c_str()));
        start = comma + 1;
      }
    } else if (arg == "--rounds") {
      o.rounds = PositiveNumber(value);
    } else if (arg == "--threads") {
      o.threads = PositiveNumber(value);
    } else if (arg == "--set") {
      o.set = value;
    } else {
      Usage("unknown option");
    }
  }
  return o;
}

// Threads started by the row runner since the last reset: each call that spreads its rows starts all its
// workers but the calling thread.
std::atomic<int64_t> threadStarts{0};
void CountStarts(int32_t workers) {
  threadStarts += workers - 1;
}

// The median time of starting a thread that does nothing and joining it, in microseconds.
double ThreadStartMicroseconds() {
  std::vector<double> times;
  for (int i = 0; i < 41; ++i) {
    const Clock::time_point start = Clock::now();
    std::thread([] {}).join();
    times.push_back(MsSince(start, Clock::now()) * 1000.0);
  }
  std::nth_element(times.begin(), times.begin() + 20, times.end());
  return times[20];
}

// The times at which the render asked its stop query, in order; it never asks to stop.
struct QueryLog {
  std::vector<Clock::time_point> times;
  static bool Note(void* self) {
    static_cast<QueryLog*>(self)->times.push_back(Clock::now());
    return false;
  }
};

// One hosted render's passes, from its queries: one at the render's start, one at the CPU passes' start,
// one before each part of the banded prefilter (or each pre-blurred plane), one before each gather block,
// one before each post-blur axis, one at the CPU passes' end and one after the output pass.
struct Passes {
  double convert = 0, prefilter = 0, gather = 0, postBlur = 0, output = 0, whole = 0;
};

bool PassesOf(const QueryLog& log, Clock::time_point start, Clock::time_point end, int32_t gatherBlocks,
              int32_t preBlurred, Passes& p) {
  const std::vector<Clock::time_point>& t = log.times;
  const size_t expected = 1 + 1 + preBlurred + gatherBlocks + 2 + 1 + 1;
  if (t.size() != expected) return false;
  const size_t gatherStart = 2 + preBlurred;
  const size_t blurStart = gatherStart + gatherBlocks;
  p.convert = MsSince(t[0], t[1]);
  p.prefilter = MsSince(t[1], t[gatherStart]);
  p.gather = MsSince(t[gatherStart], t[blurStart]);
  p.postBlur = MsSince(t[blurStart], t[blurStart + 2]);
  p.output = MsSince(t[blurStart + 2], t[blurStart + 3]);
  p.whole = MsSince(start, end);
  return true;
}

int Run(const Options& o) {
  if (o.set != "widest") {
    bool found = false;
    for (InstructionSet set : kInstructionSets) {
      if (o.set != InstructionSetName(set)) continue;
      found = true;
      if (!ForceInstructionSet(set)) {
        std::fprintf(stderr, "morix_frame_timer: %s is not supported by this build or processor\n",
                     o.set.c_str());
        return 1;
      }
    }
    if (!found) Usage("unknown instruction set");
  }
  const HostBuffer layer = MakeLayer(PixelDepth::Float32);
  HostBuffer destination = MakeBuffer({0, 0, kLayerWidth, kLayerHeight}, PixelDepth::Float32);
  std::printf(
      "set %s, threads %s, %d rounds, fastest kept; ms; a thread's start and join takes %.0f us here\n",
      InstructionSetName(ActiveInstructionSet()),
      o.threads == 0 ? "all (at most 6)" : std::to_string(o.threads).c_str(), o.rounds,
      ThreadStartMicroseconds());
  std::printf("%6s %8s %8s %8s %9s %8s %9s %8s %7s %7s\n", "radius", "frame", "hosted", "convert",
              "prefilter", "gather", "post-blur", "output", "starts", "hosted");
  detail::ObserveWorkerCounts(CountStarts);
  for (int radius : o.radii) {
    BokehSettings settings;
    settings.radius = static_cast<float>(radius);
    settings.processing = ProcessingMode::Cpu;
    SourceFrame frame;
    frame.frameWidth = kLayerWidth;
    frame.frameHeight = kLayerHeight;
    frame.maxThreads = o.threads;
    const MorixConstants k = BuildMorixConstants(kLayerWidth, kLayerHeight, settings, frame);
    const int32_t gatherBlocks = (kLayerHeight + kGatherBlockRows - 1) / kGatherBlockRows;
    const int32_t preBlurred = k.threshold > 0.0f ? 3 : 2;

    constexpr double kNone = std::numeric_limits<double>::infinity();
    double frameMs = kNone;
    Passes best{kNone, kNone, kNone, kNone, kNone, kNone};
    int64_t frameStarts = 0;
    int64_t hostedStarts = 0;
    for (int round = 0; round < o.rounds; ++round) {
      threadStarts = 0;
      const Clock::time_point start = Clock::now();
      if (!RenderBokeh(layer.view, destination.view, settings, frame).complete) return 1;
      frameMs = std::min(frameMs, MsSince(start, Clock::now()));
      frameStarts = threadStarts.exchange(0);

      QueryLog log;
      log.times.reserve(64);
      SourceFrame hosted = frame;
      hosted.abortCheck = QueryLog::Note;
      hosted.abortData = &log;
      const Clock::time_point hostedStart = Clock::now();
      if (!RenderBokeh(layer.view, destination.view, settings, hosted).complete) return 1;
      hostedStarts = threadStarts.exchange(0);
      Passes p;
      if (!PassesOf(log, hostedStart, Clock::now(), gatherBlocks, preBlurred, p)) {
        std::fprintf(stderr,
                     "morix_frame_timer: the render asked %zu stop queries, not the documented number\n",
                     log.times.size());
        return 1;
      }
      best.convert = std::min(best.convert, p.convert);
      best.prefilter = std::min(best.prefilter, p.prefilter);
      best.gather = std::min(best.gather, p.gather);
      best.postBlur = std::min(best.postBlur, p.postBlur);
      best.output = std::min(best.output, p.output);
      best.whole = std::min(best.whole, p.whole);
    }
    std::printf("%6d %8.1f %8.1f %8.1f %9.1f %8.1f %9.1f %8.1f %7lld %7lld\n", radius, frameMs, best.whole,
                best.convert, best.prefilter, best.gather, best.postBlur, best.output,
                static_cast<long long>(frameStarts), static_cast<long long>(hostedStarts));
    std::fflush(stdout);
  }
  detail::ObserveWorkerCounts(nullptr);
  return 0;
}

}  // namespace
}  // namespace morix

int main(int argc, char** argv) {
  return morix::Run(morix::Parse(argc, argv));
}
