#pragma once

// Which passes a render with depth of field runs: the product's fast form of the layered model unless a test
// or benchmark asks for another through the testing seam (testing.h), passed down with the render instead of
// held in a process-wide switch.

#include <cstdint>

namespace morix {

enum class DefocusForm : int32_t {
  Fast = 0,       // the layered model's fast form (fast.h): what every product render runs
  Reference = 1,  // its scalar reference (reference.h): the definition
  // The per-source spread that the layered model approximates (ideal/): each source spreads its own scaled
  // kernel, occlusion pixel against pixel. Not on the product's path; benchmarks compare the model with it.
  IdealFast = 2,
  IdealReference = 3,
};

struct DefocusPasses {
  DefocusForm form = DefocusForm::Fast;
  // Divides the ladder's rung spacing (ladder.h): 1 for the product; 8 for the ladder's converged form.
  float ladderDensity = 1.0f;
};

}  // namespace morix
