#include "engine/pipeline/cpu_pass_sequence.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "engine/fast/fast_blur.h"
#include "engine/fast/fast_gather.h"
#include "engine/fast/fast_prefilter.h"
#include "engine/fast/flat_area_summary.h"
#include "engine/fast/gather_kernels.h"
#include "engine/pipeline/cpu_pass_sequence_testing.h"
#include "engine/reference/blur_pass.h"
#include "engine/reference/gather_pass.h"
#include "engine/reference/prefilter_pass.h"
#include "engine/runtime/parallel_rows.h"

namespace morix {
namespace {

std::atomic<bool> referenceForced{false};
std::atomic<SweepFunction> heldKernel{nullptr};

// Prefilter, pre-blur, gather and post-blur on the scalar reference. False when the abort query asked to
// stop.
bool RunOnReference(const WorkImage& input, const MorixConstants& k, const SourceFrame& frame,
                    WorkImage& result) {
  PlaneSet planes = Prefilter(input, k);
  PixelVector scratch;
  const bool masked = k.threshold > 0.0f;
  for (WorkImage* plane : {&planes.planeA, &planes.planeB, &planes.planeC}) {
    if (plane == &planes.planeC && !masked) break;
    if (AbortRequested(frame)) return false;
    BlurAxis(*plane, k.tapsPreX, k.sigmaPreX, Axis::X, scratch);
    BlurAxis(*plane, k.tapsPreY, k.sigmaPreY, Axis::Y, scratch);
  }
  result = WorkImage(input.width, input.height);
  for (int64_t start = 0; start < result.height; start += kGatherBlockRows) {
    if (AbortRequested(frame)) return false;
    const auto block = static_cast<int32_t>(start);
    const int32_t rows = std::min(kGatherBlockRows, result.height - block);
    ParallelRows(rows, [&](int32_t row) { GatherRow(planes, k, result, block + row); });
  }
  if (AbortRequested(frame)) return false;
  BlurAxis(result, k.tapsX, k.sigmaX, Axis::X, scratch);
  if (AbortRequested(frame)) return false;
  BlurAxis(result, k.tapsY, k.sigmaY, Axis::Y, scratch);
  return true;
}

// The same on the fast layout, with as many abort queries. The planes are made in it directly (no RGBA
// planes at all), prefiltered, pre-blurred and summarised in one pass over bands of rows, in parts with a
// query before each where the reference queries before each pre-blurred plane; only a pre-blur wider than
// that pass takes runs plane by plane, through a scratch plane in the input's pixels, no longer read once the
// planes exist. The input's pixels then become the result, which the gather overwrites entirely, and the
// post-blur passes through the planes' storage instead of a scratch image. False when the abort query asked
// to stop.
bool RunFast(WorkImage& input, const MorixConstants& k, const SourceFrame& frame, SweepFunction sweep,
             WorkImage& result) {
  const bool masked = k.threshold > 0.0f;
  const FastTaps taps = PrepareFastTaps(k, input.width, input.height);
  FastPlanes planes = AllocateFastPlanes(input.width, input.height, taps, masked);
  if (PrefilterBlursInBands(k)) {
    // As often asked as pass by pass, once for each pre-blurred plane: here before each part of the bands.
    // Without a query, one part: each part starts and joins the workers again.
    const int parts = frame.abortCheck == nullptr ? 1 : masked ? 3 : 2;
    PrepareFlatAreaSummary(planes);
    for (int part = 0; part < parts; ++part) {
      if (AbortRequested(frame)) return false;
      FastPrefilterAndPreBlur(input, k, planes, part, parts);
    }
    FinishFlatAreaSummary(planes);
  } else {
    FastPrefilter(input, k, planes);
    // The pre-blur's scratch plane: inside the input's pixels, which nothing reads any more, where they are
    // large enough (saving a fresh block, the pages the system must clear for it, and the peak); its own
    // block otherwise.
    const size_t scratchFloats = PreBlurScratchFloats(planes);
    LargeFloats ownScratch;
    float* scratch = reinterpret_cast<float*>(input.pixels.data());
    if (input.pixels.size() * 4 < scratchFloats) {
      ownScratch = AllocateLargeFloats(scratchFloats);
      scratch = ownScratch.get();
    }
    struct Group {
      int first, channels;
    };
    for (const Group group : {Group{0, 4}, Group{4, 3}, Group{7, 3}}) {
      if (group.first == 7 && !masked) break;
      if (AbortRequested(frame)) return false;
      FastPreBlur(planes, group.first, group.channels, k, scratch);
    }
    ownScratch.reset();
    SummariseFlatAreas(planes);
  }

  result = std::move(input);
  // Blocks of rows give the abort query its turns. Without a query the frame is one block: each block starts
  // and joins the workers again and ends with one of them idle while the other finishes its last tiles.
  const int32_t blockRows = frame.abortCheck != nullptr ? kGatherBlockRows : std::max(result.height, 1);
  for (int64_t start = 0; start < result.height; start += blockRows) {
    if (AbortRequested(frame)) return false;
    const auto block = static_cast<int32_t>(start);
    FastGatherBlock(planes, taps, masked, sweep, result, block, std::min(blockRows, result.height - block));
  }

  // Seven or ten padded planes always hold the four floats per pixel that the blur keeps between its axes.
  const bool blurred = planes.data && (k.tapsX > 0 || k.tapsY > 0);
  float* temp = planes.data.get();
  if (AbortRequested(frame)) return false;
  if (blurred) BlurRowsIntoFloats(result, k.tapsX, k.sigmaX, temp);
  if (AbortRequested(frame)) return false;
  if (blurred) BlurFloatsIntoRows(temp, k.tapsY, k.sigmaY, result);
  return true;
}

}  // namespace

bool RunCpuBokeh(WorkImage input, WorkImage& output, const MorixConstants& k, const SourceFrame& frame) {
  // Everything below is a local, so every early return releases the input, the planes, the result and
  // the scratch buffers.
  if (AbortRequested(frame)) return false;
  WorkImage result;
  const SweepFunction held = heldKernel.load();
  const SweepFunction sweep = held != nullptr ? held : SweepFor(ActiveInstructionSet());
  const bool done = ReferencePassesForced() ? RunOnReference(input, k, frame, result)
                                            : RunFast(input, k, frame, sweep, result);
  if (!done) return false;
  output = std::move(result);
  input = WorkImage();
  return !AbortRequested(frame);
}

void ForceReferencePasses(bool reference) {
  referenceForced.store(reference);
}

bool ReferencePassesForced() {
  return referenceForced.load();
}

void detail::HoldGatherKernel(SweepFunction kernel) {
  heldKernel.store(kernel);
}

}  // namespace morix
