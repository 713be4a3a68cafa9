// The frames that the depth-of-field bounds run on: the bundled street under a left-to-right ramp at a few
// radii, and every path-traced scene of the truth folder under its own lens.
#pragma once

#include <string>
#include <vector>

#include "bench/quality/depth_band.h"
#include "bench/quality/dof_frame.h"
#include "bench/quality/list_text.h"

namespace morix::quality {

struct DofCasesOptions {
  std::string street;               // the street picture; empty leaves it out
  std::vector<float> streetRadii;   // its ramps' full radii
  std::string truthFolder;          // empty leaves the scenes out
  std::vector<std::string> scenes;  // empty: every scene of the folder
};

// The frames `options` name, in order: the street's ramps, then the scenes. Throws std::runtime_error as the
// readers do.
std::vector<DofFrame> DofCases(const DofCasesOptions& options);

// The band around `frame`'s depth edges (EdgeBand of its blur radius); empty for a frame without depth (the
// ramp has no depth edges).
PixelMask FrameBand(const DofFrame& frame);

// Parses a comma-separated list; false when an item is not a number in (0, 900].
bool ParseRadii(const std::string& text, std::vector<float>& radii);

}  // namespace morix::quality
