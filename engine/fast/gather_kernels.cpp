#include "engine/fast/gather_kernels.h"

namespace morix {

SweepFunction SweepFor(InstructionSet set) {
  switch (set) {
    case InstructionSet::Baseline:
      return simd::SweepPortable;
#if defined(MORIX_X86_WIDE_TARGETS)
    case InstructionSet::Avx2:
      return simd::SweepAvx2;
    case InstructionSet::Avx512:
      return simd::SweepAvx512;
#else
    case InstructionSet::Avx2:
    case InstructionSet::Avx512:
      return simd::SweepPortable;
#endif
  }
  return simd::SweepPortable;
}

}  // namespace morix
