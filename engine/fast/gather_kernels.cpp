#include "engine/fast/gather_path.h"

#include <atomic>

namespace morix {
namespace {

// -1: nothing forced; otherwise a GatherPath value.
std::atomic<int> forcedPath{-1};

}  // namespace

bool GatherPathSupported(GatherPath path) {
  switch (path) {
    case GatherPath::Reference:
    case GatherPath::Portable:
      return true;
#if defined(MORIX_GATHER_X86_TARGETS)
    // The run-time check also asks whether the operating system saves the wide registers.
    case GatherPath::Avx2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case GatherPath::Avx512:
      return __builtin_cpu_supports("avx512f");
#else
    case GatherPath::Avx2:
    case GatherPath::Avx512:
      return false;
#endif
  }
  return false;
}

GatherPath ActiveGatherPath() {
  const int forced = forcedPath.load();
  if (forced >= 0) return static_cast<GatherPath>(forced);
  for (GatherPath path : {GatherPath::Avx512, GatherPath::Avx2}) {
    if (GatherPathSupported(path)) return path;
  }
  return GatherPath::Portable;
}

bool ForceGatherPath(GatherPath path) {
  if (!GatherPathSupported(path)) return false;
  forcedPath.store(static_cast<int>(path));
  return true;
}

void ResetGatherPath() {
  forcedPath.store(-1);
}

SweepFunction SweepFor(GatherPath path) {
  switch (path) {
    case GatherPath::Reference:
      return nullptr;
    case GatherPath::Portable:
      return simd::SweepPortable;
#if defined(MORIX_GATHER_X86_TARGETS)
    case GatherPath::Avx2:
      return simd::SweepAvx2;
    case GatherPath::Avx512:
      return simd::SweepAvx512;
#else
    case GatherPath::Avx2:
    case GatherPath::Avx512:
      return simd::SweepPortable;
#endif
  }
  return simd::SweepPortable;
}

}  // namespace morix
