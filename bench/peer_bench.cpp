// Our whole CPU RenderBokeh side by side with an open image-processing library's lens blur (GEGL's
// `gegl:lens-blur`), in one process, on the same 1920 x 1080 float layer, at the same radii, on the same
// number of threads. Each round times every side once, each side starting a round in turn, so a load drift on
// a shared machine hits all sides alike; the table gives the median frame times and the median of the
// per-round ratios ours / peer.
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
// radius from 0 to the full one occurs, all behind the focus); with `--map SCENE.json` by the depth of a
// path-traced scene (its pinhole's Z scaled up to the layer by the nearest pixel, focused at the scene's
// distance, the radius R |1 - D / z| signed by the side of the focus). The peer gets the share of the full
// radius per pixel on its aux pad as linear mask values; ours renders through RenderBokeh with the map's
// signed radius (the command line's rule, params/map_radius.h), or with `--via gegl` with the share on our
// operation's aux pad. A map run also times both sides' uniform render at the same radius in the same
// rounds, and before timing checks that the map reaches each side: over the pixels in focus (|r| < 0.5 px)
// the output must lie at most a quarter as far from the input as the uniform render's does, else the run
// stops (a map that does not reach a side leaves it rendering the uniform blur, which costs about as much).
//
// `--threads N` runs both sides on N threads (ours: the render's thread cap; the peer: GEGL's thread count;
// by default the processors of the process's affinity, at most 6, our render's own limit). Pin the process
// (`taskset -c 0,1 ... --threads 2`) so that both sides share the same processors.
//
// Usage: morix_peer_bench [--rounds N] [--radii 20,60,150,500] [--peer-limit SECONDS] [--frame grown|layer]
//                         [--via engine|gegl] [--map none|ramp|SCENE.json] [--threads N]
//                         [--stat median|fastest] [--ideal]
// --ideal (with a map) also times our render through the per-source spread that the layered model
// approximates, our depth of field before it, in the same rounds: before and after in one run.
// --stat fastest reports each side's fastest round and the ratios of those (the rounds least disturbed by a
// machine that others load) instead of medians.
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
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_layer.h"
#include "bench/quality/depth_band.h"
#include "bench/quality/image_planes.h"
#include "bench/quality/truth_scene.h"
#include "engine/api/defocus_map.h"
#include "engine/api/render_bokeh.h"
#include "engine/depth_of_field/testing.h"
#include "engine/fast/instruction_set.h"
#include "engine/kernel/bokeh_kernel.h"
#include "params/map_radius.h"
#include "platform/processor_count.h"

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
  std::string scene;        // or by this scene's depth (its JSON)
  int threads = 0;          // both sides; 0 until parsed: the process's processors, at most 6
  bool fastest = false;     // report each side's fastest round instead of the median
  bool ideal = false;       // with a map, time the ideal spread (our render before the layered model) too

  bool HasMap() const { return rampMap || !scene.empty(); }
};

// The map of a run, whatever the radius: per layer pixel the signed share of the full radius (negative in
// front of the focus), from which each radius's planes follow.
struct MapShape {
  std::vector<float> signedShare;       // ramp: x / (width - 1); a scene: clamp(1 - D / z, -1, 1)
  std::optional<quality::Plane> depth;  // a scene's depth at the layer's size
  float focus = 0.0f;
  std::string description;
};

MapShape RampShape() {
  MapShape shape;
  shape.signedShare.resize(size_t{kLayerWidth} * kLayerHeight);
  for (size_t i = 0; i < shape.signedShare.size(); ++i) {
    shape.signedShare[i] = static_cast<float>(i % kLayerWidth) / static_cast<float>(kLayerWidth - 1);
  }
  shape.description = "a ramp from 0 at the left to 1 at the right, all behind the focus";
  return shape;
}

MapShape SceneShape(const std::string& jsonPath) {
  const quality::SceneLens lens = quality::ReadSceneLens(jsonPath);
  const quality::Plane depth = quality::ReadSceneDepth(lens);
  MapShape shape;
  shape.depth = quality::ScaleNearest(depth, kLayerWidth, kLayerHeight);
  shape.focus = lens.focusDistance;
  const MapRule rule{MapKind::Depth, 1.0f, lens.focusDistance, false};
  shape.signedShare = MakeMapPlanes(shape.depth->values, kLayerWidth, kLayerHeight, rule).radius;
  char text[256];
  std::snprintf(text, sizeof text, "the depth of scene %s (%d x %d, scaled up), focused at %g",
                lens.name.c_str(), depth.width, depth.height, static_cast<double>(lens.focusDistance));
  shape.description = text;
  return shape;
}

// Our signed radius at full radius `radius`: a scene's by the command line's depth rule, the ramp's as it is.
std::vector<float> OurRadius(const MapShape& shape, int radius) {
  if (shape.depth) {
    const MapRule rule{MapKind::Depth, static_cast<float>(radius), shape.focus, false};
    return MakeMapPlanes(shape.depth->values, kLayerWidth, kLayerHeight, rule).radius;
  }
  std::vector<float> out = shape.signedShare;
  for (float& r : out) r *= static_cast<float>(radius);
  return out;
}

// The peer's aux values: the share of the full radius, unsigned.
std::vector<float> PeerShare(const MapShape& shape) {
  std::vector<float> share = shape.signedShare;
  for (float& s : share) s = std::fabs(s);
  return share;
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
  std::vector<float> radius;  // with a map: its signed radius, made untimed; empty: the uniform render
};

OurCase MakeOurCase(int radius, bool layerFrame, const MapShape* shape, int threads) {
  OurCase c;
  if (shape != nullptr) c.radius = OurRadius(*shape, radius);
  c.settings.radius = static_cast<float>(radius);
  c.settings.quality = 1;
  c.settings.highlightGain = 2.0f;
  c.settings.lumaThreshold = 0.0f;
  c.settings.repeatEdgePixels = layerFrame;
  c.settings.processing = ProcessingMode::Cpu;
  c.frame.frameWidth = kLayerWidth;
  c.frame.frameHeight = kLayerHeight;
  c.frame.maxThreads = threads;
  const MorixConstants k = BuildMorixConstants(1, 1, c.settings, c.frame);
  if (k.count != 180) throw std::runtime_error("Balanced quality no longer has 180 taps");
  c.extent = ExpandForKernel({0, 0, kLayerWidth, kLayerHeight}, c.settings, c.frame);
  c.destination = MakeBuffer(c.extent, PixelDepth::Float32);
  return c;
}

// `ideal` renders the map through the per-source spread that the layered model approximates (our depth of
// field before the layered model) instead of the product's passes.
void RunOurs(const HostBuffer& layer, OurCase& c, bool ideal = false) {
  bool done = false;
  if (c.radius.empty()) {
    done = RenderBokeh(layer.view, c.destination.view, c.settings, c.frame).complete;
  } else {
    DefocusMap map;
    map.radius = c.radius.data();
    map.width = kLayerWidth;
    map.height = kLayerHeight;
    map.stride = kLayerWidth;
    done = ideal ? detail::RenderBokehWithPasses(layer.view, c.destination.view, c.settings, c.frame, map,
                                                 {DefocusForm::IdealFast, 1.0f})
                 : RenderBokeh(layer.view, c.destination.view, c.settings, c.frame, map).complete;
  }
  if (!done) throw std::runtime_error("our render stopped");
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

// The pixel of a GEGL output at layer point (x, y), as RGB.
RgbaF GeglPixel(const GeglCase& c, int32_t x, int32_t y) {
  const size_t i = (static_cast<size_t>(y - c.extent.y) * static_cast<size_t>(c.extent.width) +
                    static_cast<size_t>(x - c.extent.x)) *
                   4;
  return {c.output[i], c.output[i + 1], c.output[i + 2], c.output[i + 3]};
}

// One thing timed in every round: a side's render with the map or uniform.
struct Side {
  std::string name;
  std::function<void()> run;
  std::function<RgbaF(int32_t x, int32_t y)> pixel;  // its output at a layer point, after a run
  std::vector<Timing> times;
};

// The pixels in focus (|r| < 0.5 px) that no blurred pixel's disc can reach: a blurred neighbour's light may
// spread over a sharp pixel (a foreground's, or a peer's halo), so only these must keep the input where the
// map reaches a side. A blurred pixel of radius r reaches r + 2 px (the bilinear footprint and the
// pre-blur); the radii go in bins, 1 px wide up to 16 px and 8 px wide beyond, each bin's pixels dilated by
// its largest reach, so that the sharp edge of a ramp keeps a few columns at any radius.
quality::PixelMask UndisturbedInFocus(const std::vector<float>& radius) {
  quality::PixelMask reached(radius.size(), 0);
  float largest = 0.0f;
  for (const float r : radius) largest = std::max(largest, std::fabs(r));
  for (float low = 0.5f; low < largest;) {
    const float high = low + (low < 16.0f ? 1.0f : 8.0f);
    quality::PixelMask bin(radius.size(), 0);
    bool any = false;
    for (size_t i = 0; i < radius.size(); ++i) {
      const float r = std::fabs(radius[i]);
      bin[i] = r >= low && r < high ? 1 : 0;
      any = any || bin[i] != 0;
    }
    if (any) {
      const quality::PixelMask covered = quality::Dilate(bin, kLayerWidth, kLayerHeight, high + 2.0f);
      for (size_t i = 0; i < reached.size(); ++i) reached[i] |= covered[i];
    }
    low = high;
  }
  quality::PixelMask clean(radius.size(), 0);
  for (size_t i = 0; i < radius.size(); ++i)
    clean[i] = std::fabs(radius[i]) < 0.5f && reached[i] == 0 ? 1 : 0;
  return clean;
}

// How far a side's output lies from the input over the pixels `mask` selects: the mean absolute difference
// of R, G and B.
double DistanceFromInput(const HostBuffer& layer, const quality::PixelMask& mask, const Side& side) {
  double sum = 0.0;
  int64_t count = 0;
  for (int32_t y = 0; y < kLayerHeight; ++y) {
    for (int32_t x = 0; x < kLayerWidth; ++x) {
      if (mask[static_cast<size_t>(y) * kLayerWidth + static_cast<size_t>(x)] == 0) continue;
      const RgbaF in = ReadPixel(layer.view, x, y);
      const RgbaF out = side.pixel(x, y);
      sum += std::fabs(out.r - in.r) + std::fabs(out.g - in.g) + std::fabs(out.b - in.b);
      count += 3;
    }
  }
  return sum / static_cast<double>(count);
}

// The map reaches a side when its undisturbed in-focus pixels keep near the input while its uniform render
// moves them. A map with fewer than 1000 such pixels (a scene at a large radius) cannot tell: the check says
// so and passes; the ramp has them at every radius.
void CheckMapReaches(const HostBuffer& layer, const quality::PixelMask& clean, const Side& withMap,
                     const Side& uniform, int r) {
  const int64_t pixels = quality::Count(clean);
  if (pixels < 1000) {
    std::printf(
        "  R %d map check for %s: only %lld in-focus pixels out of the blurred pixels' reach, not checked\n",
        r, withMap.name.c_str(), static_cast<long long>(pixels));
    return;
  }
  const double mapped = DistanceFromInput(layer, clean, withMap);
  const double blurred = DistanceFromInput(layer, clean, uniform);
  std::printf(
      "  R %d map check, mean |out - in| over %lld in-focus pixels: %s %.5f, its uniform render %.5f\n", r,
      static_cast<long long>(pixels), withMap.name.c_str(), mapped, blurred);
  if (!(blurred > 1e-4) || !(mapped <= 0.25 * blurred)) {
    throw std::runtime_error("the map does not reach " + withMap.name + " (its in-focus pixels are blurred)");
  }
}

struct SideFigures {
  double wall = 0.0;    // median seconds
  double cores = 0.0;   // median CPU time / wall time: how many cores the side kept busy
  double faults = 0.0;  // median page faults a frame
};

// With `fastest` the wall time is a side's fastest round (on a machine that others load, the round least
// disturbed), else the median.
SideFigures FiguresOf(const Side& side, bool fastest) {
  std::vector<double> wall, cores, faults;
  for (const Timing& t : side.times) {
    wall.push_back(t.wall);
    cores.push_back(t.cpu / t.wall);
    faults.push_back(t.faults);
  }
  return {fastest ? *std::min_element(wall.begin(), wall.end()) : Median(wall), Median(cores),
          Median(faults)};
}

// The median over the rounds of a's time / b's, or with `fastest` a's fastest time over b's.
double RatioOf(const Side& a, const Side& b, bool fastest) {
  if (fastest) return FiguresOf(a, true).wall / FiguresOf(b, true).wall;
  std::vector<double> ratios;
  for (size_t i = 0; i < a.times.size(); ++i) ratios.push_back(a.times[i].wall / b.times[i].wall);
  return Median(ratios);
}

struct Row {
  int radius = 0;
  int rounds = 0;
  SideFigures ours;
  SideFigures peer;
  double ratio = 0.0;  // median of the rounds' ours / peer
  // With a map: both sides' uniform renders at the same radius, and the rounds' ratios to them.
  std::optional<SideFigures> ourUniform;
  std::optional<SideFigures> peerUniform;
  double oursOverUniform = 0.0;
  double peerOverUniform = 0.0;
  // With --ideal: the ideal spread's time and its ratios to the peer and to our uniform render.
  std::optional<SideFigures> ideal;
  double idealOverPeer = 0.0;
  double idealOverUniform = 0.0;
  IntRect ourExtent;
  GeglRectangle peerExtent{};
};

// One GEGL map buffer of the share per pixel, for the peer's and our operation's aux pads.
GeglBuffer* MakeShareBuffer(const std::vector<float>& share) {
  const GeglRectangle rect = {0, 0, kLayerWidth, kLayerHeight};
  GeglBuffer* buffer = gegl_buffer_new(&rect, babl_format("Y float"));
  gegl_buffer_set(buffer, &rect, 0, babl_format("Y float"), share.data(), GEGL_AUTO_ROWSTRIDE);
  return buffer;
}

Row MeasureRadius(const HostBuffer& layer, GeglBuffer* peerInput, GeglBuffer* map, const MapShape* shape,
                  int radius, const Options& options) {
  // Our side's and the peer's cases, with the map and (in a map run) without it.
  OurCase ours = MakeOurCase(radius, options.layerFrame, shape, options.threads);
  OurCase ourUniform = MakeOurCase(radius, options.layerFrame, nullptr, options.threads);
  GeglCase ourGraph;
  GeglCase ourUniformGraph;
  if (options.viaGegl) {
    MakeGeglCase(ourGraph, peerInput, kOurOperation, radius, options.layerFrame, map);
    if (shape != nullptr)
      MakeGeglCase(ourUniformGraph, peerInput, kOurOperation, radius, options.layerFrame, nullptr);
  }
  GeglCase peer;
  GeglCase peerUniform;
  MakeGeglCase(peer, peerInput, kPeerOperation, radius, options.layerFrame, map);
  if (shape != nullptr)
    MakeGeglCase(peerUniform, peerInput, kPeerOperation, radius, options.layerFrame, nullptr);

  const auto ourSide = [&](const char* name, OurCase& c, GeglCase& graph) {
    Side side;
    side.name = name;
    if (options.viaGegl) {
      side.run = [&graph] { RunGegl(graph); };
      side.pixel = [&graph](int32_t x, int32_t y) { return GeglPixel(graph, x, y); };
    } else {
      side.run = [&layer, &c] { RunOurs(layer, c); };
      side.pixel = [&c](int32_t x, int32_t y) { return ReadPixel(c.destination.view, x, y); };
    }
    return side;
  };
  const auto peerSide = [&](const char* name, GeglCase& graph) {
    Side side;
    side.name = name;
    side.run = [&graph] { RunGegl(graph); };
    side.pixel = [&graph](int32_t x, int32_t y) { return GeglPixel(graph, x, y); };
    return side;
  };
  std::vector<Side> sides;
  sides.push_back(ourSide("ours", ours, ourGraph));
  sides.push_back(peerSide("the peer", peer));
  if (shape != nullptr) {
    sides.push_back(ourSide("our uniform", ourUniform, ourUniformGraph));
    sides.push_back(peerSide("the peer's uniform", peerUniform));
  }
  // The ideal renders into a case of its own (the same map), on the engine whatever --via says.
  OurCase ideal = MakeOurCase(radius, options.layerFrame, shape, options.threads);
  if (shape != nullptr && options.ideal) {
    Side side;
    side.name = "the ideal";
    side.run = [&layer, &ideal] { RunOurs(layer, ideal, true); };
    side.pixel = [&ideal](int32_t x, int32_t y) { return ReadPixel(ideal.destination.view, x, y); };
    sides.push_back(std::move(side));
  }

  // Untimed first runs: threads, allocations and the lazy set-ups happen here.
  std::vector<Timing> first;
  for (Side& side : sides) first.push_back(TimeOnce(side.run));
  // A frame that is not finished would make either time meaningless.
  for (const Side& side : sides) {
    if (!(side.pixel(kLayerWidth / 2, kLayerHeight / 2).a > 0.5f)) {
      throw std::runtime_error(side.name + ": the frame is empty at its centre");
    }
  }
  if (options.viaGegl && (ourGraph.extent.width != ours.extent.right - ours.extent.left ||
                          ourGraph.extent.height != ours.extent.bottom - ours.extent.top)) {
    throw std::runtime_error("our operation's extent is not the engine's");
  }
  if (shape != nullptr) {
    const quality::PixelMask clean = UndisturbedInFocus(ours.radius);
    CheckMapReaches(layer, clean, sides[0], sides[2], radius);
    CheckMapReaches(layer, clean, sides[1], sides[3], radius);
  }

  if (first[1].wall > options.peerLimitSeconds) {
    for (size_t i = 0; i < sides.size(); ++i) sides[i].times.push_back(first[i]);
  } else {
    for (int round = 0; round < options.rounds; ++round) {
      // Each side starts a round in turn, so that none always runs right after another.
      for (size_t k = 0; k < sides.size(); ++k) {
        Side& side = sides[(static_cast<size_t>(round) + k) % sides.size()];
        side.times.push_back(TimeOnce(side.run));
      }
    }
  }

  Row row;
  row.radius = radius;
  row.rounds = static_cast<int>(sides[0].times.size());
  const bool fastest = options.fastest;
  row.ours = FiguresOf(sides[0], fastest);
  row.peer = FiguresOf(sides[1], fastest);
  row.ratio = RatioOf(sides[0], sides[1], fastest);
  if (shape != nullptr) {
    row.ourUniform = FiguresOf(sides[2], fastest);
    row.peerUniform = FiguresOf(sides[3], fastest);
    row.oursOverUniform = RatioOf(sides[0], sides[2], fastest);
    row.peerOverUniform = RatioOf(sides[1], sides[3], fastest);
  }
  if (sides.size() > 4) {
    row.ideal = FiguresOf(sides[4], fastest);
    row.idealOverPeer = RatioOf(sides[4], sides[1], fastest);
    row.idealOverUniform = RatioOf(sides[4], sides[2], fastest);
  }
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
    if (arg == "--ideal") {  // the one option without a value
      options.ideal = true;
      continue;
    }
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
      options.rampMap = map == "ramp";
      if (map != "none" && map != "ramp") options.scene = map;
    } else if (arg == "--stat") {
      const std::string stat = value;
      if (stat != "median" && stat != "fastest") return false;
      options.fastest = stat == "fastest";
    } else if (arg == "--threads") {
      if (!ParseInt(value, 1, 64, options.threads)) return false;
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

void PrintRow(const Row& row, bool withMap) {
  char ourSize[32];
  char peerSize[32];
  std::snprintf(ourSize, sizeof ourSize, "%dx%d", row.ourExtent.right - row.ourExtent.left,
                row.ourExtent.bottom - row.ourExtent.top);
  std::snprintf(peerSize, sizeof peerSize, "%dx%d", row.peerExtent.width, row.peerExtent.height);
  std::printf("%6d %6d %10.1f %10.1f %10.3f", row.radius, row.rounds, row.ours.wall * 1e3,
              row.peer.wall * 1e3, row.ratio);
  if (withMap) {
    std::printf(" %10.1f %10.1f %10.2f %10.2f", row.ourUniform->wall * 1e3, row.peerUniform->wall * 1e3,
                row.oursOverUniform, row.peerOverUniform);
  }
  if (row.ideal)
    std::printf(" %10.1f %10.3f %10.2f", row.ideal->wall * 1e3, row.idealOverPeer, row.idealOverUniform);
  std::printf(" %10.2f %10.2f %11.0f %11.0f   %-11s %-11s\n", row.ours.cores, row.peer.cores, row.ours.faults,
              row.peer.faults, ourSize, peerSize);
  std::fflush(stdout);
}

int Run(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: morix_peer_bench [--rounds N] [--radii 20,60,150,500] [--peer-limit SECONDS] "
                 "[--frame grown|layer] [--via engine|gegl] [--map none|ramp|SCENE.json] [--threads N] "
                 "[--stat median|fastest] [--ideal]\n");
    return 1;
  }
  // Our render runs on at most 6 threads; the peer gets as many as ours.
  if (options.threads == 0)
    options.threads = static_cast<int>(std::clamp(platform::ProcessorsOfProcess(), 1u, 6u));
#if defined(MORIX_GEGL_MODULE_DIR)
  // GEGL_PATH replaces GEGL's own folders, so it names GEGL's plug-in folder too.
  if (options.viaGegl) g_setenv("GEGL_PATH", MORIX_GEGL_MODULE_DIR ":" MORIX_GEGL_SYSTEM_OPS, FALSE);
#endif
  std::optional<MapShape> shape;
  try {
    if (options.rampMap) shape = RampShape();
    if (!options.scene.empty()) shape = SceneShape(options.scene);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "morix_peer_bench: %s\n", e.what());
    return 1;
  }
  gegl_init(nullptr, nullptr);
  for (const char* operation : {kPeerOperation, kOurOperation}) {
    if (!gegl_has_operation(operation) && (operation == kPeerOperation || options.viaGegl)) {
      std::fprintf(stderr, "this GEGL has no %s operation (GEGL_PATH=%s)\n", operation,
                   g_getenv("GEGL_PATH") != nullptr ? g_getenv("GEGL_PATH") : "");
      gegl_exit();
      return 1;
    }
  }
  g_object_set(gegl_config(), "threads", static_cast<gint>(options.threads), "use-opencl", FALSE, nullptr);

  const HostBuffer layer = MakeLayer(PixelDepth::Float32);
  int status = 0;
  {
    GObjectRef<GeglBuffer> peerInput(MakePeerInput(layer));
    GObjectRef<GeglBuffer> map(shape ? MakeShareBuffer(PeerShare(*shape)) : nullptr);
    std::printf("layer %d x %d float; ours: %s, Balanced (180 taps), CPU, %s gather, %d threads\n",
                kLayerWidth, kLayerHeight, options.viaGegl ? "tessaron:bokeh through GEGL" : "RenderBokeh",
                InstructionSetName(ActiveInstructionSet()), options.threads);
    std::printf("peer: GEGL %d.%d.%d %s on \"%s\", %d threads; the process may run on %u processors\n",
                GEGL_MAJOR_VERSION, GEGL_MINOR_VERSION, GEGL_MICRO_VERSION, kPeerOperation, kPeerFormat,
                options.threads, platform::ProcessorsOfProcess());
    if (shape) std::printf("both with the map: %s\n", shape->description.c_str());
    std::printf("load average at start: %s\n\n", LoadAverage().c_str());
    if (shape) {
      std::printf("%6s %6s %10s %10s %10s %10s %10s %10s %10s %s %10s %11s %11s   %-11s %-11s\n", "radius",
                  "rounds", "ours ms", "peer ms", "ours/peer", "our unif", "peer unif", "ours/unif",
                  "peer/unif",
                  options.ideal && shape ? "  ideal ms ideal/peer ideal/unif  our cores" : " our cores",
                  "peer cores", "our faults", "peer faults", "our output", "peer output");
    } else {
      std::printf("%6s %6s %10s %10s %10s %10s %10s %11s %11s   %-11s %-11s\n", "radius", "rounds", "ours ms",
                  "peer ms", "ours/peer", "our cores", "peer cores", "our faults", "peer faults",
                  "our output", "peer output");
    }
    std::fflush(stdout);
    try {
      for (const int radius : options.radii) {
        PrintRow(
            MeasureRadius(layer, peerInput.object, map.object, shape ? &*shape : nullptr, radius, options),
            shape.has_value());
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "failed: %s\n", e.what());
      status = 1;
    }
    std::printf("\nload average at end: %s\n", LoadAverage().c_str());
    std::printf(
        "%s; cores = process CPU time / wall time and the page faults of a frame: medians over the "
        "rounds%s\n",
        options.fastest ? "wall times: each side's fastest round, and the ratios of those"
                        : "wall times and the rounds' ratios ours / peer: medians over the rounds",
        shape ? "; unif: the uniform render's ms; ours/unif, peer/unif: each side's map time over its uniform"
              : "");
  }
  gegl_exit();
  return status;
}

}  // namespace
}  // namespace morix

int main(int argc, char** argv) {
  return morix::Run(argc, argv);
}
