#pragma once

// A depth-of-field map of another size than the frame it defocuses is stretched over the frame by one named
// filter, bilinear, wherever the map comes from (the host's map layer; a map file for the command line).

#include <cstdint>
#include <span>
#include <vector>

namespace morix {

// `values` (row-major, `width` x `height`, both at least 1) resampled to `toWidth` x `toHeight` bilinearly,
// pixel centres on pixel centres: target pixel (x, y) takes the source at ((x + 0.5) x width / toWidth - 0.5,
// (y + 0.5) x height / toHeight - 0.5), positions beyond the outer centres taking the edge pixels. A source
// pixel of weight 0 is left out, so an infinite distance (the sky) reaches only the pixels it weighs on and
// stays infinite there. The same size gives the values back unchanged. Pure.
std::vector<float> ResampleBilinear(std::span<const float> values, int32_t width, int32_t height,
                                    int32_t toWidth, int32_t toHeight);

}  // namespace morix
