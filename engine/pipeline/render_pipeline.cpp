#include "engine/api/render_bokeh.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include "engine/api/defocus_map.h"
#include "engine/api/gpu_backend.h"
#include "engine/depth_of_field/field.h"
#include "engine/depth_of_field/ladder.h"
#include "engine/depth_of_field/sequence.h"
#include "engine/depth_of_field/testing.h"
#include "engine/kernel/bokeh_kernel.h"
#include "engine/kernel/float_bits.h"
#include "engine/kernel/iris.h"
#include "engine/kernel/morix_constants.h"
#include "engine/pipeline/cpu_pass_sequence.h"
#include "engine/runtime/parallel_rows.h"
#include "engine/runtime/work_image.h"
#include "engine/transfer/pixel_passes.h"
#include "engine/transfer/pixel_transfer.h"
#include "engine/transfer/row_exchange.h"

namespace morix {
namespace {

// Truncation toward zero that saturates instead of overflowing; NaN becomes 0.
int64_t TruncateSaturating(double v) {
  if (!(v == v)) return 0;
  constexpr double kLimit = 4611686018427387904.0;  // 2^62: far beyond any frame, far inside int64
  return static_cast<int64_t>(std::clamp(v, -kLimit, kLimit));
}

LayerRect SourceRectOf(const SourceFrame& frame) {
  const IntRect& r = frame.sourceRect;
  // Widths in 64 bits: a rectangle spanning the whole 32-bit range must not overflow the test.
  if (int64_t{r.right} - r.left >= 1 && int64_t{r.bottom} - r.top >= 1)
    return {r.left, r.top, r.right, r.bottom};
  return ScaledFrameRect(frame.frameWidth, frame.frameHeight, frame.scaleX, frame.scaleY);
}

bool IsEmpty(const LayerRect& r) {
  return r.right - r.left < 1 || r.bottom - r.top < 1;
}

// Frames that the effect leaves as they are: nothing of it shown, or nothing to blur or mask.
bool CopiesOnly(const BokehSettings& settings) {
  return settings.mix <= 0.0f || (settings.radius <= 0.0f && settings.lumaThreshold <= 0.0f);
}

// The working image's rectangle: the source's, grown by the kernel's margin where light spills past the
// edges, so that it covers the output extent that ExpandForKernel gave the host.
LayerRect WorkRectOf(const LayerRect& sourceRect, const BokehSettings& settings, const MorixConstants& k) {
  if (settings.repeatEdgePixels) return sourceRect;
  const KernelMargins margin = KernelMargin(k);
  return {sourceRect.left - margin.x, sourceRect.top - margin.y, sourceRect.right + margin.x,
          sourceRect.bottom + margin.y};
}

void CheckFinite(const BokehSettings& s) {
  for (float v : {s.radius, s.aspect, s.chromaOffset, s.highlightGain, s.lumaThreshold, s.rotation, s.jitter,
                  s.lumaSoftness, s.mix, s.bladeCurvature, s.irisRotation}) {
    if (IsNonFinite(v)) throw std::runtime_error("Non-finite effect parameter");
  }
}

// The iris's settings have no clamped meaning to fall back on: one or two blades make no polygon, a
// curvature above 1 would reach past the disc that the margins cover, and one below 0 bows the sides in.
// A caller that means the disc says 0 blades.
void CheckIris(const BokehSettings& s) {
  if (s.blades != 0 && (s.blades < kMinBlades || s.blades > kMaxBlades)) {
    throw std::runtime_error("Iris blade count out of range");
  }
  if (!(s.bladeCurvature >= 0.0f && s.bladeCurvature <= 1.0f)) {
    throw std::runtime_error("Iris curvature out of range");
  }
}

int32_t WorkingSide(int64_t extent) {
  // A side beyond 32 bits could never be allocated; say so as the allocation itself would.
  if (extent > std::numeric_limits<int32_t>::max()) throw std::bad_alloc();
  return static_cast<int32_t>(std::max<int64_t>(extent, 0));
}

RenderResult Copy(const PixelRows& rows, const SourceFrame& frame) {
  CopyPass(rows);
  return {!AbortRequested(frame), RenderBackend::Cpu};
}

RenderResult HighlightOnly(const PixelRows& rows, const BokehSettings& settings, float mix,
                           const SourceFrame& frame) {
  const HighlightLimits limits = ClampedHighlight(settings);
  MorixConstants highlight{};
  highlight.threshold = limits.threshold;
  highlight.softness = limits.softness;
  HighlightOnlyPass(rows, highlight, mix);
  return {!AbortRequested(frame), RenderBackend::Cpu};
}

// Runs the passes on the installed GPU backend. False when it failed: the backend is marked failed and the
// caller renders on the CPU. `done` receives the backend's answer when it succeeded.
template <class Render>
bool TryGpuPasses(GpuBackend& backend, const WorkImage& work, WorkImage& result, bool& done,
                  Render&& render) {
  try {
    done = render();
    // A backend that broke its size promise would send the output pass reading outside the result.
    if (done && (result.width != work.width || result.height != work.height ||
                 result.pixels.size() != work.pixels.size())) {
      throw std::runtime_error("GPU result has the wrong size");
    }
    return true;
  } catch (const std::exception&) {
    backend.MarkFailed();
    result = WorkImage();
    return false;
  }
}

bool TryGpu(GpuBackend& backend, const WorkImage& work, WorkImage& result, const MorixConstants& k,
            const SourceFrame& frame, bool& done) {
  return TryGpuPasses(backend, work, result, done, [&] {
    MorixConstants gpuK = k;  // the backend writes its pass fields into its own copy
    return backend.Render(work, result, gpuK, frame);
  });
}

// Depth of field on the installed GPU backend, as TryGpu runs the uniform passes.
bool TryGpuLayers(GpuBackend& backend, const WorkImage& work, const DefocusField& field,
                  const BokehSettings& settings, const SourceFrame& frame, const MorixConstants& k,
                  WorkImage& result, bool& done) {
  return TryGpuPasses(backend, work, result, done,
                      [&] { return backend.RenderLayers(work, field, settings, frame, k, result); });
}

// The per-pixel blur, when the render has one.
struct RenderExtras {
  const DefocusMap* map = nullptr;  // null, or a map with a radius plane
  DefocusPasses passes;
  bool gpuAllowed = true;  // false: the testing seam's renders, which name CPU passes
};

RenderResult FullEffect(const PixelRows& rows, const BokehSettings& settings, float mix,
                        const LayerRect& sourceRect, const SourceFrame& frame, const RenderExtras& extras) {
  MorixConstants k = BuildMorixConstants(1, 1, settings, frame);
  const LayerRect workRect = WorkRectOf(sourceRect, settings, k);
  const int32_t width = WorkingSide(workRect.right - workRect.left);
  const int32_t height = WorkingSide(workRect.bottom - workRect.top);
  k.width = static_cast<uint32_t>(width);
  k.height = static_cast<uint32_t>(height);

  // Every pixel is converted below, so the image is not cleared first.
  WorkImage work(width, height, WorkImage::kUnwritten);
  WorkImage result;
  ConvertPass(rows, work, workRect);

  bool done = false;
  bool renderedOnGpu = false;
  GpuBackend* backend = InstalledGpuBackend();
  const bool gpuMayRender = backend != nullptr && settings.processing == ProcessingMode::Auto &&
                            width <= kMaxGpuSide && height <= kMaxGpuSide && !backend->Failed();
  if (extras.map != nullptr) {
    const DefocusField field = BuildDefocusField(*extras.map, workRect, width, height, settings);
    if (gpuMayRender && extras.gpuAllowed && backend->RendersDepthOfField()) {
      renderedOnGpu = TryGpuLayers(*backend, work, field, settings, frame, k, result, done);
    }
    if (!renderedOnGpu)
      done = RunCpuDefocus(std::move(work), field, result, k, settings, frame, extras.passes);
  } else {
    if (gpuMayRender) renderedOnGpu = TryGpu(*backend, work, result, k, frame, done);
    if (!renderedOnGpu) done = RunCpuBokeh(std::move(work), result, k, frame);
  }
  const RenderBackend used = renderedOnGpu ? RenderBackend::Gpu : RenderBackend::Cpu;
  if (!done) return {false, used};

  OutputPass(rows, workRect, result, mix);
  return {!AbortRequested(frame), used};
}

// The whole render but for the destination's emptiness, on either kind of rows.
RenderResult Render(const PixelRows& rows, const BokehSettings& settings, const SourceFrame& frame,
                    const RenderExtras& extras) {
  const LayerRect sourceRect = SourceRectOf(frame);
  if (IsEmpty(sourceRect)) throw std::runtime_error("Empty source frame");
  if (AbortRequested(frame)) return {false, RenderBackend::None};
  CheckFinite(settings);
  CheckIris(settings);
  const RowThreadLimit threadLimit(frame.maxThreads);
  const float mix = std::clamp(settings.mix, 0.0f, 1.0f);

  // A map without any blur leaves the frame as a radius of 0 does.
  const bool blurs =
      settings.radius > 0.0f && (extras.map == nullptr || LargestMapRadius(*extras.map, settings) > 0.0f);
  if (CopiesOnly(settings) || (!blurs && settings.lumaThreshold <= 0.0f)) return Copy(rows, frame);
  if (!blurs) return HighlightOnly(rows, settings, mix, frame);
  return FullEffect(rows, settings, mix, sourceRect, frame, extras);
}

// A render's extras for `map`: the map when it has a radius plane, none for the uniform render.
RenderExtras ExtrasOf(const DefocusMap& map) {
  CheckDefocusMap(map);
  RenderExtras extras;
  if (map.radius != nullptr) extras.map = &map;
  return extras;
}

int32_t UniformAbortQueries(const BokehSettings& settings, const SourceFrame& frame) {
  const LayerRect sourceRect = SourceRectOf(frame);
  if (IsEmpty(sourceRect)) return 0;
  if (CopiesOnly(settings) || settings.radius <= 0.0f) return 2;
  const MorixConstants k = BuildMorixConstants(1, 1, settings, frame);
  const LayerRect workRect = WorkRectOf(sourceRect, settings, k);
  const int64_t rows = std::max<int64_t>(workRect.bottom - workRect.top, 0);
  const int64_t blocks = (rows + kGatherBlockRows - 1) / kGatherBlockRows;
  const int64_t preBlurred = k.threshold > 0.0f ? 3 : 2;
  const int64_t sequence = 1 + preBlurred + blocks + 2 + 1;
  return static_cast<int32_t>(std::min<int64_t>(1 + sequence + 1, std::numeric_limits<int32_t>::max()));
}

}  // namespace

RenderResult RenderBokeh(const ImageView& source, const ImageView& destination, const BokehSettings& settings,
                         const SourceFrame& frame, const DefocusMap& map) {
  const RenderExtras extras = ExtrasOf(map);
  if (destination.data == nullptr || destination.width <= 0 || destination.height <= 0) return {};
  const HostBuffers buffers{source, destination};
  return Render(RowsOfBuffers(buffers), settings, frame, extras);
}

bool detail::RenderBokehWithPasses(const ImageView& source, const ImageView& destination,
                                   const BokehSettings& settings, const SourceFrame& frame,
                                   const DefocusMap& map, const DefocusPasses& passes) {
  RenderExtras extras = ExtrasOf(map);
  extras.passes = passes;
  extras.gpuAllowed = false;
  if (destination.data == nullptr || destination.width <= 0 || destination.height <= 0) return true;
  const HostBuffers buffers{source, destination};
  return Render(RowsOfBuffers(buffers), settings, frame, extras).complete;
}

RenderResult RenderBokehRows(const WorkingRowExchange& rows, const IntRect& destination,
                             const BokehSettings& settings, const SourceFrame& frame, const DefocusMap& map) {
  if (rows.read == nullptr || rows.write == nullptr) throw std::invalid_argument("Missing row exchange");
  const RenderExtras extras = ExtrasOf(map);
  if (destination.Empty()) return {};
  return Render(RowsOfExchange(rows, destination), settings, frame, extras);
}

LayerRect ScaledFrameRect(int32_t frameWidth, int32_t frameHeight, double scaleX, double scaleY) {
  return {0, 0, TruncateSaturating(frameWidth * scaleX + 0.999999999),
          TruncateSaturating(frameHeight * scaleY + 0.999999999)};
}

int32_t AbortQueriesOfRender(const BokehSettings& settings, const SourceFrame& frame, const DefocusMap& map) {
  if (map.radius == nullptr || map.width < 1 || map.height < 1 || map.stride < map.width)
    return UniformAbortQueries(settings, frame);
  const LayerRect sourceRect = SourceRectOf(frame);
  if (IsEmpty(sourceRect)) return 0;
  if (CopiesOnly(settings) || settings.radius <= 0.0f || !(LargestMapRadius(map, settings) > 0.0f)) return 2;
  const MorixConstants k = BuildMorixConstants(1, 1, settings, frame);
  const SignedRange range = MapRangeOver(map, WorkRectOf(sourceRect, settings, k), settings);
  const auto levels = static_cast<int64_t>(LevelLadder(range.nearest, range.farthest).size());
  return 1 + DefocusAbortQueries(levels) + 1;
}

}  // namespace morix
