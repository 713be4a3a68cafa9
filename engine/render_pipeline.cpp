#include "render_bokeh.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include "bokeh_kernel.h"
#include "cpu_pass_sequence.h"
#include "float_bits.h"
#include "gpu_backend.h"
#include "morix_constants.h"
#include "parallel_rows.h"
#include "pixel_transfer.h"
#include "work_image.h"

namespace morix {
namespace {

// The largest working image side that a GPU texture can hold.
constexpr int64_t kMaxGpuSide = 16384;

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
  return {0, 0, TruncateSaturating(frame.frameWidth * frame.scaleX + 0.999999999),
          TruncateSaturating(frame.frameHeight * frame.scaleY + 0.999999999)};
}

void CheckFinite(const BokehSettings& s) {
  for (float v : {s.radius, s.aspect, s.chromaOffset, s.highlightGain, s.lumaThreshold, s.rotation, s.jitter,
                  s.lumaSoftness, s.mix}) {
    if (IsNonFinite(v)) throw std::runtime_error("Non-finite effect parameter");
  }
}

int32_t WorkingSide(int64_t extent) {
  // A side beyond 32 bits could never be allocated; say so as the allocation itself would.
  if (extent > std::numeric_limits<int32_t>::max()) throw std::bad_alloc();
  return static_cast<int32_t>(std::max<int64_t>(extent, 0));
}

bool Copy(const ImageView& source, const ImageView& destination, const SourceFrame& frame) {
  ParallelRows(destination.height, [&](int32_t j) { CopyRow(destination, source, j); });
  return !AbortRequested(frame);
}

bool HighlightOnly(const ImageView& source, const ImageView& destination, const BokehSettings& settings,
                   float mix, const SourceFrame& frame) {
  MorixConstants highlight{};
  highlight.threshold = std::clamp(settings.lumaThreshold, 0.0f, 10.0f);
  highlight.softness = std::clamp(settings.lumaSoftness, 0.0f, 1.0f);
  ParallelRows(destination.height,
               [&](int32_t j) { HighlightOnlyRow(destination, source, highlight, mix, j); });
  return !AbortRequested(frame);
}

// Runs the passes on the installed GPU backend. False when it failed: the failure is recorded in gpuFailed
// and the caller renders on the CPU. `done` receives the backend's answer when it succeeded.
bool TryGpu(GpuBackend& backend, const WorkImage& work, WorkImage& result, const MorixConstants& k,
            const SourceFrame& frame, bool& done) {
  try {
    MorixConstants gpuK = k;  // the backend writes its pass fields into its own copy
    done = backend.Render(work, result, gpuK, frame);
    // A backend that broke its size promise would send the output pass reading outside the result.
    if (done && (result.width != work.width || result.height != work.height ||
                 result.pixels.size() != work.pixels.size())) {
      throw std::runtime_error("GPU result has the wrong size");
    }
    return true;
  } catch (const std::exception&) {
    gpuFailed.store(true);
    result = WorkImage();
    return false;
  }
}

bool FullEffect(const ImageView& source, const ImageView& destination, const BokehSettings& settings,
                float mix, const LayerRect& sourceRect, const SourceFrame& frame) {
  MorixConstants k = BuildMorixConstants(1, 1, settings, frame);

  LayerRect workRect = sourceRect;
  if (!settings.repeatEdgePixels) {
    // The same margin as ExpandForKernel, so the working image covers the output extent the host was given.
    const KernelMargins margin = KernelMargin(k);
    workRect = {sourceRect.left - margin.x, sourceRect.top - margin.y, sourceRect.right + margin.x,
                sourceRect.bottom + margin.y};
  }
  const int32_t width = WorkingSide(workRect.right - workRect.left);
  const int32_t height = WorkingSide(workRect.bottom - workRect.top);
  k.width = static_cast<uint32_t>(width);
  k.height = static_cast<uint32_t>(height);

  // Every pixel is converted below, so the image is not cleared first.
  WorkImage work(width, height, WorkImage::kUnwritten);
  WorkImage result;
  ParallelRows(height, [&](int32_t y) { ConvertRow(work, source, workRect, y); });

  bool done = false;
  bool renderedOnGpu = false;
  GpuBackend* backend = InstalledGpuBackend();
  if (backend != nullptr && settings.processing == ProcessingMode::Auto && width <= kMaxGpuSide &&
      height <= kMaxGpuSide && !gpuFailed.load()) {
    renderedOnGpu = TryGpu(*backend, work, result, k, frame, done);
  }
  if (!renderedOnGpu) done = RunCpuPassSequence(std::move(work), result, k, frame);
  if (!done) return false;

  ParallelRows(destination.height,
               [&](int32_t j) { OutputRow(destination, workRect, result, mix, source, j); });
  return !AbortRequested(frame);
}

}  // namespace

bool RenderBokeh(const ImageView& source, const ImageView& destination, const BokehSettings& settings,
                 const SourceFrame& frame) {
  if (destination.data == nullptr || destination.width <= 0 || destination.height <= 0) return true;

  const LayerRect sourceRect = SourceRectOf(frame);
  if (sourceRect.right - sourceRect.left < 1 || sourceRect.bottom - sourceRect.top < 1) {
    throw std::runtime_error("Empty source frame");
  }
  if (AbortRequested(frame)) return false;
  CheckFinite(settings);
  const float mix = std::clamp(settings.mix, 0.0f, 1.0f);

  if (mix <= 0.0f || (settings.radius <= 0.0f && settings.lumaThreshold <= 0.0f)) {
    return Copy(source, destination, frame);
  }
  if (settings.radius <= 0.0f) return HighlightOnly(source, destination, settings, mix, frame);
  return FullEffect(source, destination, settings, mix, sourceRect, frame);
}

}  // namespace morix
