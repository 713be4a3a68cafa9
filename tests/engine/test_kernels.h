#pragma once

// The kernel record that the engine's pass tests feed the passes, from settings that their table rows write
// as designated initialisers (BokehSettings{.radius = 3.0f, .quality = 0}): the fields a row leaves out keep
// the effect's defaults.

#include <cstdint>

#include "engine/api/render_settings.h"
#include "engine/kernel/bokeh_kernel.h"
#include "engine/kernel/morix_constants.h"

namespace morix::test {

// The record for a `width` x `height` image of a frame at full resolution, as the pipeline builds it.
inline MorixConstants KernelFor(const BokehSettings& settings, int32_t width = 1, int32_t height = 1) {
  return BuildMorixConstants(width, height, settings, SourceFrame{});
}

}  // namespace morix::test
