#include "engine/fast/gather_kernels.h"

#include "engine/fast/per_set.h"

namespace morix {

SweepFunction SweepFor(InstructionSet set) {
  static constexpr PerSet<void(const simd::ColourSweep&)> kCopies = MORIX_COPIES(simd::Sweep);
  return CopyFor(kCopies, set);
}

}  // namespace morix
