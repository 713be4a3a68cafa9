#pragma once

// Test hooks of the CPU pass sequence; not for product code.

#include "engine/fast/gather_kernels.h"

namespace morix::detail {

// Makes later fast-path renders gather with `kernel` whatever instruction set is in force, so that a test
// can vary the set of every other loop and compare their bytes; nullptr restores the set's own kernel. Meant
// to be set between renders.
void HoldGatherKernel(SweepFunction kernel);

}  // namespace morix::detail
