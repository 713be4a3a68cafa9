#include "engine/fast/instruction_set.h"

#include <atomic>

#if defined(MORIX_X86_WIDE_TARGETS)
#include <cpuid.h>
#endif

namespace morix {
namespace {

struct CpuAnswer {
  bool avx2 = false;    // AVX2 and FMA, with the 256-bit registers saved by the system
  bool avx512 = false;  // AVX-512F besides, with the 512-bit and mask registers saved
};

#if defined(MORIX_X86_WIDE_TARGETS)
// XCR0, the register state that the operating system saves: read with the instruction itself, as the
// intrinsic would need the whole file compiled for XSAVE.
uint64_t SavedRegisterState() {
  uint32_t low = 0;
  uint32_t high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (uint64_t{high} << 32) | low;
}

CpuAnswer AskProcessor() {
  CpuAnswer answer;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return answer;
  const bool fma = (c & (1u << 12)) != 0;
  const bool osxsave = (c & (1u << 27)) != 0;
  const bool avx = (c & (1u << 28)) != 0;
  if (!osxsave || !avx || !fma) return answer;
  if (__get_cpuid_max(0, nullptr) < 7) return answer;
  __cpuid_count(7, 0, a, b, c, d);
  const bool avx2 = (b & (1u << 5)) != 0;
  const bool avx512f = (b & (1u << 16)) != 0;
  const uint64_t state = SavedRegisterState();
  constexpr uint64_t kSseAvx = 0x6;         // XMM and the upper halves of YMM
  constexpr uint64_t kAvx512 = 0xe0 | 0x6;  // opmasks, upper halves of ZMM0-15, ZMM16-31
  answer.avx2 = avx2 && (state & kSseAvx) == kSseAvx;
  answer.avx512 = answer.avx2 && avx512f && (state & kAvx512) == kAvx512;
  return answer;
}
#else
CpuAnswer AskProcessor() {
  return {};
}
#endif

const CpuAnswer& Processor() {
  static const CpuAnswer answer = AskProcessor();
  return answer;
}

InstructionSet WidestSupported() {
  for (InstructionSet set : {InstructionSet::Avx512, InstructionSet::Avx2}) {
    if (InstructionSetSupported(set)) return set;
  }
  return InstructionSet::Baseline;
}

// -1: nothing forced; otherwise an InstructionSet value.
std::atomic<int32_t> forcedSet{-1};

}  // namespace

const char* InstructionSetName(InstructionSet set) {
  switch (set) {
    case InstructionSet::Baseline:
      return "baseline";
    case InstructionSet::Avx2:
      return "avx2";
    case InstructionSet::Avx512:
      return "avx512";
  }
  return "unknown";
}

bool InstructionSetCompiled(InstructionSet set) {
#if defined(MORIX_X86_WIDE_TARGETS)
  (void)set;
  return true;
#else
  return set == InstructionSet::Baseline;
#endif
}

bool InstructionSetSupported(InstructionSet set) {
  if (!InstructionSetCompiled(set)) return false;
  switch (set) {
    case InstructionSet::Baseline:
      return true;
    case InstructionSet::Avx2:
      return Processor().avx2;
    case InstructionSet::Avx512:
      return Processor().avx512;
  }
  return false;
}

InstructionSet ActiveInstructionSet() {
  static const InstructionSet widest = WidestSupported();
  const int32_t forced = forcedSet.load(std::memory_order_relaxed);
  return forced >= 0 ? static_cast<InstructionSet>(forced) : widest;
}

bool ForceInstructionSet(InstructionSet set) {
  if (!InstructionSetSupported(set)) return false;
  forcedSet.store(static_cast<int32_t>(set));
  return true;
}

void ResetInstructionSet() {
  forcedSet.store(-1);
}

}  // namespace morix
