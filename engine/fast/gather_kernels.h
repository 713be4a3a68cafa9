#pragma once

// Which form of the gather the CPU passes run. The fast forms are chosen once per render from what the
// processor supports; tests and benchmarks may force a form to compare it with the scalar reference.

#include "engine/fast/simd/gather_sweep.h"

namespace morix {

enum class GatherPath {
  Reference,  // the scalar per-pixel Gather, kept as the form the others are checked against
  Portable,   // vectorised with the compiler's generic 4-lane vectors: every build and processor
  Avx2,       // 8 lanes with fused multiply-add (x86-64 builds other than Windows)
  Avx512,     // 16 lanes with fused multiply-add (x86-64 builds other than Windows)
};

// True when this build contains `path` and this processor (and its operating system) can run it.
bool GatherPathSupported(GatherPath path);

// The path the next render takes: the forced one if any, otherwise the widest supported fast path.
// Thread-safe.
GatherPath ActiveGatherPath();

// Tests and benchmarks only: makes later renders take `path`. Returns false, and changes nothing, when
// `path` is not supported here. Meant to be set between renders; a render reads it once, at its start.
bool ForceGatherPath(GatherPath path);
// Undoes ForceGatherPath.
void ResetGatherPath();

// The kernel of a fast path; null for GatherPath::Reference.
using SweepFunction = void (*)(const simd::ColourSweep&);
SweepFunction SweepFor(GatherPath path);

}  // namespace morix
