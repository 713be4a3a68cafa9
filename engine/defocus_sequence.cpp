/*
 * Renders a frame with a per-pixel blur on the CPU in one of four forms: a fast and a reference
 * one that work in layers, and a fast and a reference one that spread the whole field at once.
 * Each form fills a local image, which moves into the caller's output only after the form has
 * finished. The fast spread works through the frame in blocks of bands and then smooths the result
 * along X and Y, asking for an abort between the steps.
 */
#include "engine/defocus_sequence.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/cpu_pass_sequence.h"
#include "engine/defocus_blur.h"
#include "engine/depth_of_field/fast.h"
#include "engine/depth_of_field/reference.h"
#include "engine/fast/fast_defocus.h"
#include "engine/fast/gather_kernels.h"
#include "engine/fast/instruction_set.h"
#include "engine/reference/defocus_pass.h"

namespace morix {
namespace {

// Bands of the spread between two abort queries: two for each of the row runner's six threads.
constexpr int32_t kBandsPerQuery = 12;

bool RunFastDefocus(WorkImage& input, const DefocusField& field, const MorixConstants& k,
                    const SourceFrame& frame, WorkImage& result) {
  std::vector<float> radius;
  {
    // The sources go before the smoothing blur takes its scratch.
    const DefocusSources sources = MakeDefocusSources(input, field, k);
    const SortedTaps taps = SortTapsByY(k);
    result = WorkImage(field.width, field.height, WorkImage::kUnwritten);
    // One float per pixel, filled by the spread along with the colours and read by both smoothing
    // passes as the blur's local strength.
    radius.resize(result.pixels.size());
    const int32_t bands = (field.height + kDefocusBandRows - 1) / kDefocusBandRows;
    // Without a query the frame is one block: each block starts and joins the workers again.
    const int32_t step = frame.abortCheck != nullptr ? kBandsPerQuery : std::max(bands, 1);
    // With a query set, 30 bands run as blocks of 12, 12 and 6, each preceded by a query.
    for (int32_t first = 0; first < bands; first += step) {
      if (AbortRequested(frame)) return false;
      FastDefocusBands(sources, field, k, taps, first, std::min(step, bands - first), result, radius);
    }
  }
  PixelVector scratch;
  if (AbortRequested(frame)) return false;
  VaryingBlurAxis(result, radius, k, BlurKind::Smooth, Axis::X, scratch);
  if (AbortRequested(frame)) return false;
  VaryingBlurAxis(result, radius, k, BlurKind::Smooth, Axis::Y, scratch);
  return true;
}

}  // namespace

bool RunCpuDefocus(WorkImage input, const DefocusField& field, WorkImage& output, const MorixConstants& k,
                   const BokehSettings& settings, const SourceFrame& frame, const DefocusPasses& passes) {
  if (AbortRequested(frame)) return false;
  WorkImage result;
  switch (passes.form) {
    case DefocusForm::Fast:
      if (!RenderLayersFast(input, field, settings, frame, k, passes.ladderDensity,
                            SweepFor(ActiveInstructionSet()), result)) {
        return false;
      }
      break;
    case DefocusForm::Reference:
      // The reference forms return an image and no stop flag, so only the closing query can report
      // a stop here.
      result = RenderLayersReference(input, field, settings, frame, k, passes.ladderDensity);
      break;
    case DefocusForm::IdealFast:
      if (!RunFastDefocus(input, field, k, frame, result)) return false;
      break;
    case DefocusForm::IdealReference:
      result = RenderDefocusReference(input, field, k);
      break;
  }
  input = WorkImage();
  output = std::move(result);
  return !AbortRequested(frame);
}

}  // namespace morix
