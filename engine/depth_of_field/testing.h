#pragma once

// The testing seam of depth of field; not for product code. Tests and benchmarks render a frame with the
// passes they name (passes.h: the scalar reference, the ideal spread, a denser ladder) through the whole
// render, as RenderBokeh with a map renders it with the default passes.

#include "engine/api/defocus_map.h"
#include "engine/api/image_types.h"
#include "engine/api/render_settings.h"
#include "engine/depth_of_field/passes.h"

namespace morix::detail {

// RenderBokeh with `map` on the CPU, its depth of field through `passes`. Returns and raises as RenderBokeh.
bool RenderBokehWithPasses(const ImageView& source, const ImageView& destination,
                           const BokehSettings& settings, const SourceFrame& frame, const DefocusMap& map,
                           const DefocusPasses& passes);

}  // namespace morix::detail
