/*
 * Runs the depth-of-field renderer that the passes ask for and moves its image to the output. An
 * abort request is checked before and after the render, and the two fast forms can also stop
 * partway by returning false. The result is built in a local image, so the output is untouched
 * when a render stops early.
 */
#include "engine/depth_of_field/sequence.h"

#include <utility>

#include "engine/depth_of_field/fast.h"
#include "engine/depth_of_field/ideal/fast_bands.h"
#include "engine/depth_of_field/ideal/spread_reference.h"
#include "engine/depth_of_field/reference.h"
#include "engine/fast/gather_kernels.h"
#include "engine/fast/instruction_set.h"
#include "engine/pipeline/cpu_pass_sequence.h"

namespace morix {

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
      result = RenderLayersReference(input, field, settings, frame, k, passes.ladderDensity);
      break;
    case DefocusForm::IdealFast:
      if (!RenderSpreadFast(input, field, k, frame, result)) return false;
      break;
    case DefocusForm::IdealReference:
      result = RenderDefocusReference(input, field, k);
      break;
  }
  // The input is held by value and no longer needed, so its pixels are dropped before the result
  // is handed over.
  input = WorkImage();
  output = std::move(result);
  // An abort during the render gives false even though output already holds the image, so the
  // caller must go by the return value.
  return !AbortRequested(frame);
}

}  // namespace morix
