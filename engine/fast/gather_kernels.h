#pragma once

// The fast gather's kernel for each instruction set. Which set a render runs is instruction_set.h's choice;
// the scalar reference passes, another algorithm altogether, are cpu_pass_sequence.h's.

#include "engine/fast/instruction_set.h"
#include "engine/fast/simd/gather_sweep.h"

namespace morix {

using SweepFunction = void (*)(const simd::ColourSweep&);

// The kernel's copy for `set`, through the one dispatcher (instruction_set.h): the baseline's for a set that
// this build has no code for. Pure.
SweepFunction SweepFor(InstructionSet set);

}  // namespace morix
