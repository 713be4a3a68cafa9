#include "cpu_bokeh.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "blur_pass.h"
#include "gather_pass.h"
#include "parallel_rows.h"
#include "prefilter_pass.h"
#include "simd/fast_gather.h"
#include "simd/gather_path.h"

namespace morix {

bool RunCpuBokeh(WorkImage input, WorkImage& output, const MorixConstants& k, const SourceFrame& frame) {
  // Everything below is a local, so every early return releases the input, the planes, the result and
  // the scratch buffer.
  if (AbortRequested(frame)) return false;
  const GatherPath path = ActiveGatherPath();
  PlaneSet planes = Prefilter(input, k);
  // Only the planes are read from here on; releasing the input now lowers the peak by one image.
  const int32_t width = input.width;
  const int32_t height = input.height;
  input = WorkImage();

  std::vector<RgbaF> scratch;
  const bool masked = k.threshold > 0.0f;
  for (WorkImage* plane : {&planes.planeA, &planes.planeB, &planes.planeC}) {
    if (plane == &planes.planeC && !masked) break;
    if (AbortRequested(frame)) return false;
    BlurAxis(*plane, k.tapsPreX, k.sigmaPreX, Axis::X, scratch);
    BlurAxis(*plane, k.tapsPreY, k.sigmaPreY, Axis::Y, scratch);
  }

  WorkImage result;
  if (path == GatherPath::Reference) {
    result = WorkImage(width, height);
    for (int64_t start = 0; start < result.height; start += kGatherBlockRows) {
      if (AbortRequested(frame)) return false;
      const auto block = static_cast<int32_t>(start);
      const int32_t rows = std::min(kGatherBlockRows, result.height - block);
      ParallelRows(rows, [&](int32_t row) { GatherRow(planes, k, result, block + row); });
    }
  } else {
    const FastTaps taps = PrepareFastTaps(k, width, height);
    // The conversion releases the planes, and the result is made after it, so the peak stays at the
    // planes, the scratch buffer and one converted group.
    const FastPlanes fast = MakeFastPlanes(planes, taps, masked);
    result = WorkImage(width, height);
    const SweepFunction sweep = SweepFor(path);
    for (int64_t start = 0; start < result.height; start += kGatherBlockRows) {
      if (AbortRequested(frame)) return false;
      const auto block = static_cast<int32_t>(start);
      FastGatherBlock(fast, taps, masked, sweep, result, block, std::min(kGatherBlockRows, height - block));
    }
  }

  if (AbortRequested(frame)) return false;
  BlurAxis(result, k.tapsX, k.sigmaX, Axis::X, scratch);
  if (AbortRequested(frame)) return false;
  BlurAxis(result, k.tapsY, k.sigmaY, Axis::Y, scratch);

  output = std::move(result);
  planes = PlaneSet();
  scratch = std::vector<RgbaF>();
  return !AbortRequested(frame);
}

}  // namespace morix
