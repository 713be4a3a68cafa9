#pragma once

// The layered depth of field on the fast path: the model of model.h with the uniform render's fast passes,
// each level only over the bands of rows and the columns that its sources reach (level_rects.h), composited
// into the frame as soon as it is made, so that only a batch of levels' planes is held at a time. Equal to
// the reference within the fast gather's tolerance; the same bits on any number of threads.

#include "engine/api/render_settings.h"
#include "engine/depth_of_field/field.h"
#include "engine/depth_of_field/kernel.h"
#include "engine/fast/gather_kernels.h"
#include "engine/kernel/morix_constants.h"
#include "engine/runtime/work_image.h"

namespace morix {

// The model for `input` (the field's size) as RenderLayersReference takes it, gathering through `sweep`.
// The abort query of `frame` is asked before each level and before the finish; false when it asked to stop
// (`result` is then unfinished). Throws std::bad_alloc or the row runner's thread-start error.
bool RenderLayersFast(const WorkImage& input, const DefocusField& field, const BokehSettings& settings,
                      const SourceFrame& frame, const MorixConstants& k, float density, SweepFunction sweep,
                      WorkImage& result);

}  // namespace morix
