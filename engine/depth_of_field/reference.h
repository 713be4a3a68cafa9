#pragma once

// The layered depth of field on the scalar reference: the definition of the model (model.h) that the fast
// form is checked against, written as plainly as it can be: every level through the reference uniform passes
// over the whole frame, then the composite and the fill.

#include "engine/api/render_settings.h"
#include "engine/depth_of_field/field.h"
#include "engine/depth_of_field/kernel.h"
#include "engine/kernel/morix_constants.h"
#include "engine/runtime/work_image.h"

namespace morix {

// The whole model for `input` (the field's size, at least 1 x 1) under the render's `settings` and `frame`
// (each level's kernel record) and `k` (the full radius's record: the fill's kernel). `density` divides the
// ladder's spacing. Rows run on ParallelRows. Throws std::bad_alloc or the row runner's thread-start error.
WorkImage RenderLayersReference(const WorkImage& input, const DefocusField& field,
                                const BokehSettings& settings, const SourceFrame& frame,
                                const MorixConstants& k, float density);

}  // namespace morix
