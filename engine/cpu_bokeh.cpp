#include "cpu_bokeh.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "blur_pass.h"
#include "gather_pass.h"
#include "parallel_rows.h"
#include "prefilter_pass.h"
#include "simd/fast_gather.h"
#include "simd/fast_prefilter.h"
#include "simd/gather_path.h"

namespace morix {
namespace {

// Prefilter, pre-blur and gather on the scalar reference. False when the abort query asked to stop.
bool GatherOnReference(const WorkImage& input, const MorixConstants& k, const SourceFrame& frame,
                       std::vector<RgbaF>& scratch, WorkImage& result) {
  PlaneSet planes = Prefilter(input, k);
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
  return true;
}

// The same on the fast layout: the planes are made in it directly (no RGBA planes at all), and the input's
// pixels, no longer read once the planes exist, become the result, which the gather overwrites entirely.
// False when the abort query asked to stop.
bool GatherFast(WorkImage& input, const MorixConstants& k, const SourceFrame& frame, SweepFunction sweep,
                WorkImage& result) {
  const bool masked = k.threshold > 0.0f;
  const FastTaps taps = PrepareFastTaps(k, input.width, input.height);
  FastPlanes planes = AllocateFastPlanes(input.width, input.height, taps, masked);
  FastPrefilter(input, k, planes);
  std::unique_ptr<float[]> scratch;
  struct Group {
    int first, channels;
  };
  for (const Group group : {Group{0, 4}, Group{4, 3}, Group{7, 3}}) {
    if (group.first == 7 && !masked) break;
    if (AbortRequested(frame)) return false;
    FastPreBlur(planes, group.first, group.channels, k, scratch);
  }
  scratch.reset();
  result = std::move(input);
  for (int64_t start = 0; start < result.height; start += kGatherBlockRows) {
    if (AbortRequested(frame)) return false;
    const auto block = static_cast<int32_t>(start);
    FastGatherBlock(planes, taps, masked, sweep, result, block,
                    std::min(kGatherBlockRows, result.height - block));
  }
  return true;
}

}  // namespace

bool RunCpuBokeh(WorkImage input, WorkImage& output, const MorixConstants& k, const SourceFrame& frame) {
  // Everything below is a local, so every early return releases the input, the planes, the result and
  // the scratch buffers.
  if (AbortRequested(frame)) return false;
  const GatherPath path = ActiveGatherPath();
  std::vector<RgbaF> scratch;
  WorkImage result;
  const bool gathered = path == GatherPath::Reference ? GatherOnReference(input, k, frame, scratch, result)
                                                      : GatherFast(input, k, frame, SweepFor(path), result);
  if (!gathered) return false;

  if (AbortRequested(frame)) return false;
  BlurAxis(result, k.tapsX, k.sigmaX, Axis::X, scratch);
  if (AbortRequested(frame)) return false;
  BlurAxis(result, k.tapsY, k.sigmaY, Axis::Y, scratch);

  output = std::move(result);
  input = WorkImage();
  scratch = std::vector<RgbaF>();
  return !AbortRequested(frame);
}

}  // namespace morix
