/*
 * Picks, at run time, which instruction-set copy of a row loop a call runs: the widest set the
 * processor supports, worked out once, unless a forced set is stored, which is looked up on each
 * call.
 */
#include "engine/fast/vector_clones.h"

#include <atomic>

namespace morix {
namespace {

// -1: nothing forced; otherwise a VectorSet value.
std::atomic<int32_t> forcedSet{-1};

VectorSet WidestSupported() {
  for (VectorSet set : {VectorSet::Avx512, VectorSet::Avx2}) {
    if (VectorSetSupported(set)) return set;
  }
  return VectorSet::Baseline;
}

}  // namespace

bool VectorSetSupported(VectorSet set) {
  switch (set) {
    case VectorSet::Baseline:
      return true;
#if defined(MORIX_GATHER_X86_TARGETS)
    // The run-time check also asks whether the operating system saves the wide registers.
    case VectorSet::Avx512:
      return __builtin_cpu_supports("avx512f");
    case VectorSet::Avx2:
      return __builtin_cpu_supports("avx2");
#else
    case VectorSet::Avx512:
    case VectorSet::Avx2:
      return false;
#endif
  }
  return false;
}

VectorSet ActiveVectorSet() {
  static const VectorSet widest = WidestSupported();
  const int32_t forced = forcedSet.load(std::memory_order_relaxed);
  // Avx512 has the value 0, so the test must be >= 0; -1 falls through to the widest set.
  return forced >= 0 ? static_cast<VectorSet>(forced) : widest;
}

bool ForceVectorSet(VectorSet set) {
  // Refused before the store, so an unsupported set is never selected.
  if (!VectorSetSupported(set)) return false;
  forcedSet.store(static_cast<int32_t>(set));
  return true;
}

void ResetVectorSet() {
  forcedSet.store(-1);
}

}  // namespace morix
