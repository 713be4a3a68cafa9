// Our whole CPU RenderBokeh side by side with an open image-processing library's lens blur (GEGL's
// `gegl:lens-blur`), in one process, on the same 1920 x 1080 float layer, at the same radii, on all hardware
// threads. Each round times both once, alternating which goes first, so a load drift on a shared machine hits
// both sides alike; the table gives the median frame times and the median of the per-round ratios ours /
// peer.
//
// Our side: Balanced quality (180 taps), highlight gain 2, no threshold, CPU processing, the fastest gather
// this processor runs; edges not repeated, so the output grows by the kernel's margin (`--frame grown`, the
// default), or repeated, so the output is the layer's own rectangle (`--frame layer`, the effect's default).
// The peer's side: the layer as linear straight-alpha "RGBA float" in a GEGL buffer (the conversion from our
// host order happens once, untimed), the blur's whole unclipped extent (also grown by its radius), or with
// `--frame layer` its output clipped to the layer, rendered into a preallocated float buffer, node caching
// off so every run computes the frame. Its highlight boost stays at its default (off): it is a per-pixel
// pre-pass and the disc gather is the cost being compared.
//
// With `--via gegl` our side is our GEGL operation (`tessaron:bokeh`, the same settings) instead of a direct
// RenderBokeh call: both sides are then the same GEGL graph (the layer's buffer into the operation) blitted
// into the same kind of preallocated buffer, so the figures include what GEGL adds around each (format
// conversion, the graph's bookkeeping). The module is found through GEGL_PATH; when that is unset, in the
// build's module folder and GEGL's own plug-in folder.
//
// With `--map ramp` both sides defocus by a blur map, a ramp from 0 at the left edge to 1 at the right (every
// radius from 0 to the full one occurs): the peer with the map on its aux pad as linear mask values, ours
// through RenderBokeh with the map's radius and depth planes, or with `--via gegl` with the same map on our
// operation's aux pad (focus value 0: the radius is the map's value times the full one, as the peer's).
//
// Usage: morix_peer_bench [--rounds N] [--radii 20,60,150,500] [--peer-limit SECONDS] [--frame grown|layer]
//                         [--via engine|gegl] [--map none|ramp]
// A radius whose untimed first peer run takes longer than --peer-limit (default 30 s) is reported from that
// single run and not repeated. Exit code 0 when every frame rendered, 1 on a failure or a bad option.
#include <gegl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_layer.h"
#include "engine/bokeh_kernel.h"
#include "engine/defocus_map.h"
#include "engine/fast/instruction_set.h"
#include "engine/render_bokeh.h"

namespace morix {
namespace {

constexpr const char* kPeerOperation = "gegl:lens-blur";
constexpr const char* kOurOperation = "tessaron:bokeh";
// Linear light, straight alpha: the blur premultiplies internally, and a linear format spares the peer a
// transfer-curve conversion that our engine does not do either (it treats float input as linear).
constexpr const char* kPeerFormat = "RGBA float";

struct Options {
  int rounds = 7;
  std::vector<int> radii{20, 60, 150, 500};
  double peerLimitSeconds = 30.0;
  bool layerFrame = false;  // both outputs the layer's rectangle instead of grown by the blur's reach
  bool viaGegl = false;     // our side runs as our GEGL operation
  bool rampMap = false;     // both sides defocus by the ramp map
};

// The ramp map: value x / (width - 1) in every row.
std::vector<float> RampValues() {
  std::vector<float> ramp(size_t{kLayerWidth} * kLayerHeight);
  for (size_t i = 0; i < ramp.size(); ++i) {
    ramp[i] = static_cast<float>(i % kLayerWidth) / static_cast<float>(kLayerWidth - 1);
  }
  return ramp;
}

// Wall time of one run, the CPU time the whole process spent in it (all threads: ours and the peer's), and
// the page faults it took: on a virtual machine each costs a trip through the hypervisor, so a side that
// faults in fresh memory every frame pays for it in wall time.
struct Timing {
  double wall = 0.0;
  double cpu = 0.0;
  double faults = 0.0;
};

double ProcessPageFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_minflt) + static_cast<double>(usage.ru_majflt);
}

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

template <typename F>
Timing TimeOnce(F&& run) {
  const double cpuStart = ProcessCpuSeconds();
  const double faultsStart = ProcessPageFaults();
  const auto start = std::chrono::steady_clock::now();
  run();
  const auto end = std::chrono::steady_clock::now();
  return {std::chrono::duration<double>(end - start).count(), ProcessCpuSeconds() - cpuStart,
          ProcessPageFaults() - faultsStart};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

std::string LoadAverage() {
  double load[3] = {0.0, 0.0, 0.0};
  if (getloadavg(load, 3) != 3) return "unknown";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
  return text;
}

// Our render of the layer at one radius into a destination grown by the kernel's margin, or the layer's own
// rectangle when `layerFrame`.
struct OurCase {
  BokehSettings settings;
  SourceFrame frame;
  HostBuffer destination;
  IntRect extent;
  std::vector<float> radius;  // with the ramp map: its signed radius (all behind the focus), made untimed
};

OurCase MakeOurCase(int radius, bool layerFrame, bool rampMap) {
  OurCase c;
  if (rampMap) {
    c.radius = RampValues();
    for (float& r : c.radius) r *= static_cast<float>(radius);
  }
  c.settings.radius = static_cast<float>(radius);
  c.settings.quality = 1;
  c.settings.highlightGain = 2.0f;
  c.settings.lumaThreshold = 0.0f;
  c.settings.repeatEdgePixels = layerFrame;
  c.settings.processing = ProcessingMode::Cpu;
  c.frame.frameWidth = kLayerWidth;
  c.frame.frameHeight = kLayerHeight;
  const MorixConstants k = BuildMorixConstants(1, 1, c.settings, c.frame);
  if (k.count != 180) throw std::runtime_error("Balanced quality no longer has 180 taps");
  c.extent = ExpandForKernel({0, 0, kLayerWidth, kLayerHeight}, c.settings, c.frame);
  c.destination = MakeBuffer(c.extent, PixelDepth::Float32);
  return c;
}

void RunOurs(const HostBuffer& layer, OurCase& c) {
  bool done = false;
  if (c.radius.empty()) {
    done = RenderBokeh(layer.view, c.destination.view, c.settings, c.frame);
  } else {
    DefocusMap map;
    map.radius = c.radius.data();
    map.width = kLayerWidth;
    map.height = kLayerHeight;
    map.stride = kLayerWidth;
    done = RenderBokeh(layer.view, c.destination.view, c.settings, c.frame, map);
  }
  if (!done) throw std::runtime_error("our render stopped");
}

// Alpha of the destination pixel at the layer's centre: a finished frame of an opaque layer has it near 1.
float OurCentreAlpha(const OurCase& c) {
  const RgbaF p = ReadPixel(c.destination.view, kLayerWidth / 2, kLayerHeight / 2);
  return p.a;
}

// Owns a GObject reference.
template <typename T>
struct GObjectRef {
  T* object = nullptr;
  explicit GObjectRef(T* o) : object(o) {}
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
  ~GObjectRef() {
    if (object != nullptr) g_object_unref(object);
  }
};

// The layer as a GEGL buffer in kPeerFormat, channels reordered from our host order (alpha first).
GeglBuffer* MakePeerInput(const HostBuffer& layer) {
  std::vector<float> rgba(size_t{kLayerWidth} * kLayerHeight * 4);
  for (int32_t y = 0; y < kLayerHeight; ++y) {
    for (int32_t x = 0; x < kLayerWidth; ++x) {
      const float* argb = reinterpret_cast<const float*>(layer.view.data + y * layer.view.rowBytes) + 4 * x;
      float* out = &rgba[(size_t{static_cast<size_t>(y)} * kLayerWidth + static_cast<size_t>(x)) * 4];
      out[0] = argb[1];
      out[1] = argb[2];
      out[2] = argb[3];
      out[3] = argb[0];
    }
  }
  const GeglRectangle rect = {0, 0, kLayerWidth, kLayerHeight};
  GeglBuffer* buffer = gegl_buffer_new(&rect, babl_format(kPeerFormat));
  gegl_buffer_set(buffer, &rect, 0, babl_format(kPeerFormat), rgba.data(), GEGL_AUTO_ROWSTRIDE);
  return buffer;
}

// A GEGL graph at one radius, the peer's or our operation's, and a preallocated buffer for its whole output
// extent.
struct GeglCase {
  GObjectRef<GeglNode> graph{gegl_node_new()};
  GeglNode* blur = nullptr;
  GeglRectangle extent{};
  std::vector<float> output;
};

// `map`, when not null, goes to the blur's aux pad.
void MakeGeglCase(GeglCase& c, GeglBuffer* input, const char* operation, int radius, bool layerFrame,
                  GeglBuffer* map) {
  GeglNode* source =
      gegl_node_new_child(c.graph.object, "operation", "gegl:buffer-source", "buffer", input, nullptr);
  if (std::strcmp(operation, kOurOperation) == 0) {
    // The settings of our direct side (MakeOurCase).
    c.blur = gegl_node_new_child(c.graph.object, "operation", kOurOperation, "radius",
                                 static_cast<double>(radius), "highlight-gain", 2.0, "threshold", 0.0,
                                 "repeat-edges", layerFrame ? TRUE : FALSE, nullptr);
  } else {
    c.blur =
        gegl_node_new_child(c.graph.object, "operation", operation, "radius", static_cast<double>(radius),
                            "clip", layerFrame ? TRUE : FALSE, "linear-mask", TRUE, nullptr);
  }
  if (map != nullptr) {
    GeglNode* mapSource =
        gegl_node_new_child(c.graph.object, "operation", "gegl:buffer-source", "buffer", map, nullptr);
    g_object_set(mapSource, "dont-cache", TRUE, nullptr);
    gegl_node_connect_to(mapSource, "output", c.blur, "aux");
  }
  // A property of the node, not of its operation: without it a repeated blit could come from the node's
  // cache.
  g_object_set(source, "dont-cache", TRUE, nullptr);
  g_object_set(c.blur, "dont-cache", TRUE, nullptr);
  gegl_node_link(source, c.blur);
  c.extent = gegl_node_get_bounding_box(c.blur);
  if (c.extent.width < kLayerWidth || c.extent.height < kLayerHeight)
    throw std::runtime_error(std::string(operation) + ": the output extent is smaller than the layer");
  c.output.assign(size_t{static_cast<size_t>(c.extent.width)} * static_cast<size_t>(c.extent.height) * 4,
                  0.0f);
}

void RunGegl(GeglCase& c) {
  gegl_node_blit(c.blur, 1.0, &c.extent, babl_format(kPeerFormat), c.output.data(), GEGL_AUTO_ROWSTRIDE,
                 GEGL_BLIT_DEFAULT);
}

float GeglCentreAlpha(const GeglCase& c) {
  const size_t x = static_cast<size_t>(kLayerWidth / 2 - c.extent.x);
  const size_t y = static_cast<size_t>(kLayerHeight / 2 - c.extent.y);
  return c.output[(y * static_cast<size_t>(c.extent.width) + x) * 4 + 3];
}

struct Row {
  int radius = 0;
  int rounds = 0;
  double ours = 0.0;  // median wall seconds
  double peer = 0.0;
  double ourCores = 0.0;  // median CPU time / wall time: how many cores a side kept busy
  double peerCores = 0.0;
  double ourFaults = 0.0;  // median page faults a frame
  double peerFaults = 0.0;
  double ratio = 0.0;  // median of the rounds' ours / peer
  IntRect ourExtent;
  GeglRectangle peerExtent{};
};

Row MeasureRadius(const HostBuffer& layer, GeglBuffer* peerInput, GeglBuffer* map, int radius,
                  const Options& options) {
  OurCase ours = MakeOurCase(radius, options.layerFrame, options.rampMap);
  GeglCase ourGraph;
  if (options.viaGegl) MakeGeglCase(ourGraph, peerInput, kOurOperation, radius, options.layerFrame, map);
  GeglCase peer;
  MakeGeglCase(peer, peerInput, kPeerOperation, radius, options.layerFrame, map);
  const auto runOurs = [&] {
    if (options.viaGegl) {
      RunGegl(ourGraph);
    } else {
      RunOurs(layer, ours);
    }
  };
  const auto runPeer = [&] { RunGegl(peer); };

  // Untimed first runs: threads, allocations and the lazy set-ups happen here.
  const Timing ourFirst = TimeOnce(runOurs);
  const Timing peerFirst = TimeOnce(runPeer);
  // A frame that is not finished would make either time meaningless.
  const float ourAlpha = options.viaGegl ? GeglCentreAlpha(ourGraph) : OurCentreAlpha(ours);
  if (!(ourAlpha > 0.5f)) throw std::runtime_error("our frame is empty at its centre");
  if (!(GeglCentreAlpha(peer) > 0.5f)) throw std::runtime_error("the peer's frame is empty at its centre");
  if (options.viaGegl && (ourGraph.extent.width != ours.extent.right - ours.extent.left ||
                          ourGraph.extent.height != ours.extent.bottom - ours.extent.top)) {
    throw std::runtime_error("our operation's extent is not the engine's");
  }

  std::vector<Timing> ourTimes;
  std::vector<Timing> peerTimes;
  if (peerFirst.wall > options.peerLimitSeconds) {
    ourTimes.push_back(ourFirst);
    peerTimes.push_back(peerFirst);
  } else {
    for (int round = 0; round < options.rounds; ++round) {
      // Alternating the order keeps either side from always running right after the other.
      if (round % 2 == 0) {
        ourTimes.push_back(TimeOnce(runOurs));
        peerTimes.push_back(TimeOnce(runPeer));
      } else {
        peerTimes.push_back(TimeOnce(runPeer));
        ourTimes.push_back(TimeOnce(runOurs));
      }
    }
  }

  std::vector<double> ourWall, peerWall, ourCores, peerCores, ourFaults, peerFaults, ratios;
  for (size_t i = 0; i < ourTimes.size(); ++i) {
    ourWall.push_back(ourTimes[i].wall);
    peerWall.push_back(peerTimes[i].wall);
    ourCores.push_back(ourTimes[i].cpu / ourTimes[i].wall);
    peerCores.push_back(peerTimes[i].cpu / peerTimes[i].wall);
    ourFaults.push_back(ourTimes[i].faults);
    peerFaults.push_back(peerTimes[i].faults);
    ratios.push_back(ourTimes[i].wall / peerTimes[i].wall);
  }
  Row row;
  row.radius = radius;
  row.rounds = static_cast<int>(ourTimes.size());
  row.ours = Median(ourWall);
  row.peer = Median(peerWall);
  row.ourCores = Median(ourCores);
  row.peerCores = Median(peerCores);
  row.ourFaults = Median(ourFaults);
  row.peerFaults = Median(peerFaults);
  row.ratio = Median(ratios);
  row.ourExtent = ours.extent;
  row.peerExtent = peer.extent;
  return row;
}

bool ParseInt(const char* text, int low, int high, int& value) {
  char* end = nullptr;
  const long parsed = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || parsed < low || parsed > high) return false;
  value = static_cast<int>(parsed);
  return true;
}

bool ParseRadii(const char* text, std::vector<int>& radii) {
  radii.clear();
  std::string list(text);
  size_t start = 0;
  while (start <= list.size()) {
    const size_t comma = std::min(list.find(',', start), list.size());
    int radius = 0;
    if (!ParseInt(list.substr(start, comma - start).c_str(), 1, 2000, radius)) return false;
    radii.push_back(radius);
    start = comma + 1;
  }
  return !radii.empty();
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (arg == "--rounds") {
      if (!ParseInt(value, 1, 1000, options.rounds)) return false;
    } else if (arg == "--radii") {
      if (!ParseRadii(value, options.radii)) return false;
    } else if (arg == "--frame") {
      const std::string frame = value;
      if (frame != "grown" && frame != "layer") return false;
      options.layerFrame = frame == "layer";
    } else if (arg == "--via") {
      const std::string via = value;
      if (via != "engine" && via != "gegl") return false;
      options.viaGegl = via == "gegl";
    } else if (arg == "--map") {
      const std::string map = value;
      if (map != "none" && map != "ramp") return false;
      options.rampMap = map == "ramp";
    } else if (arg == "--peer-limit") {
      char* end = nullptr;
      options.peerLimitSeconds = std::strtod(value, &end);
      if (end == value || *end != '\0' || !(options.peerLimitSeconds > 0.0)) return false;
    } else {
      return false;
    }
  }
  return true;
}

int Run(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: morix_peer_bench [--rounds N] [--radii 20,60,150,500] [--peer-limit SECONDS] "
                 "[--frame grown|layer] [--via engine|gegl] [--map none|ramp]\n");
    return 1;
  }
#if defined(MORIX_GEGL_MODULE_DIR)
  // GEGL_PATH replaces GEGL's own folders, so it names GEGL's plug-in folder too.
  if (options.viaGegl) g_setenv("GEGL_PATH", MORIX_GEGL_MODULE_DIR ":" MORIX_GEGL_SYSTEM_OPS, FALSE);
#endif
  gegl_init(nullptr, nullptr);
  for (const char* operation : {kPeerOperation, kOurOperation}) {
    if (!gegl_has_operation(operation) && (operation == kPeerOperation || options.viaGegl)) {
      std::fprintf(stderr, "this GEGL has no %s operation (GEGL_PATH=%s)\n", operation,
                   g_getenv("GEGL_PATH") != nullptr ? g_getenv("GEGL_PATH") : "");
      gegl_exit();
      return 1;
    }
  }
  const unsigned hardwareThreads = std::max(1u, std::thread::hardware_concurrency());
  g_object_set(gegl_config(), "threads", static_cast<gint>(hardwareThreads), "use-opencl", FALSE, nullptr);

  const HostBuffer layer = MakeLayer(PixelDepth::Float32);
  int status = 0;
  {
    GObjectRef<GeglBuffer> peerInput(MakePeerInput(layer));
    GObjectRef<GeglBuffer> map(nullptr);
    if (options.rampMap) {
      const GeglRectangle rect = {0, 0, kLayerWidth, kLayerHeight};
      map.object = gegl_buffer_new(&rect, babl_format("Y float"));
      const std::vector<float> ramp = RampValues();
      gegl_buffer_set(map.object, &rect, 0, babl_format("Y float"), ramp.data(), GEGL_AUTO_ROWSTRIDE);
    }
    std::printf("layer %d x %d float; ours: %s, Balanced (180 taps), CPU, %s gather, up to %u threads\n",
                kLayerWidth, kLayerHeight, options.viaGegl ? "tessaron:bokeh through GEGL" : "RenderBokeh",
                InstructionSetName(ActiveInstructionSet()), std::min(hardwareThreads, 6u));
    std::printf("peer: GEGL %d.%d.%d %s on \"%s\", %u threads\n", GEGL_MAJOR_VERSION, GEGL_MINOR_VERSION,
                GEGL_MICRO_VERSION, kPeerOperation, kPeerFormat, hardwareThreads);
    if (options.rampMap) std::printf("both with the blur map: a ramp from 0 at the left to 1 at the right\n");
    std::printf("load average at start: %s\n\n", LoadAverage().c_str());
    std::printf("%6s %6s %10s %10s %10s %10s %10s %11s %11s   %-11s %-11s\n", "radius", "rounds", "ours ms",
                "peer ms", "ours/peer", "our cores", "peer cores", "our faults", "peer faults", "our output",
                "peer output");
    std::fflush(stdout);
    try {
      for (const int radius : options.radii) {
        const Row row = MeasureRadius(layer, peerInput.object, map.object, radius, options);
        char ourSize[32];
        char peerSize[32];
        std::snprintf(ourSize, sizeof ourSize, "%dx%d", row.ourExtent.right - row.ourExtent.left,
                      row.ourExtent.bottom - row.ourExtent.top);
        std::snprintf(peerSize, sizeof peerSize, "%dx%d", row.peerExtent.width, row.peerExtent.height);
        std::printf("%6d %6d %10.1f %10.1f %10.3f %10.2f %10.2f %11.0f %11.0f   %-11s %-11s\n", row.radius,
                    row.rounds, row.ours * 1e3, row.peer * 1e3, row.ratio, row.ourCores, row.peerCores,
                    row.ourFaults, row.peerFaults, ourSize, peerSize);
        std::fflush(stdout);
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "failed: %s\n", e.what());
      status = 1;
    }
    std::printf("\nload average at end: %s\n", LoadAverage().c_str());
    std::printf(
        "medians over the rounds: wall times, the rounds' ratios ours / peer, cores = process CPU time / "
        "wall "
        "time, and the page faults of a frame\n");
  }
  gegl_exit();
  return status;
}

}  // namespace
}  // namespace morix

int main(int argc, char** argv) {
  return morix::Run(argc, argv);
}
