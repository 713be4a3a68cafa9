#pragma once

// Stands in for the compute program inside the recording device by running the CPU engine's own passes on
// the slot textures: stage 0 the prefilter, stages 1 and 2 one blur axis with the record's blurTaps and
// blurSigma, stage 3 the gather. With it, the GPU pass sequence must reproduce the CPU passes bit for bit,
// which checks its wiring (slots, blur widths, skipped planes, copies) end to end. It says nothing about the
// HLSL itself.

#include <cstdint>
#include <span>
#include <vector>

#include "engine/api/image_types.h"
#include "engine/kernel/morix_constants.h"

namespace morix::testing {

void RunEmulatedStage(const MorixConstants& k, std::span<const int> sourceSlots,
                      std::span<const int> outputSlots, std::vector<std::vector<RgbaF>>& textures,
                      uint32_t width, uint32_t height);

}  // namespace morix::testing
