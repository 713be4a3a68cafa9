#pragma once

// The instruction sets that the fast path's loops are compiled for, the one choice of which runs, and the one
// dispatcher that every per-set function is called through (its copies: per_set.h). Every call picks its copy
// by ActiveInstructionSet(), so a render runs on one set from start to end and a test forces one for all.
//
// The wide sets exist in x86-64 builds by GCC or Clang, Windows included; elsewhere only the baseline does.
// The scalar reference passes are not an instruction set but another algorithm (cpu_pass_sequence.h).

#include <array>
#include <cstddef>
#include <cstdint>

namespace morix {

enum class InstructionSet : int32_t {
  Baseline,  // what the whole program is compiled for (SSE2 on x86-64)
  Avx2,      // AVX2 with fused multiply-add
  Avx512,    // AVX-512 Foundation (with AVX2 and fused multiply-add)
};

// Every set, narrowest first.
inline constexpr InstructionSet kInstructionSets[] = {InstructionSet::Baseline, InstructionSet::Avx2,
                                                      InstructionSet::Avx512};

// "baseline", "avx2" or "avx512". Pure.
const char* InstructionSetName(InstructionSet set);

// True when this build holds code for `set`.
bool InstructionSetCompiled(InstructionSet set);

// True when this build holds code for `set`, the processor has its instructions and the operating system
// saves its registers across thread switches (asked of the processor itself, so the answer is the same on
// every operating system). Computed once; thread-safe.
bool InstructionSetSupported(InstructionSet set);

// The set that calls run: the forced one if any, otherwise the widest supported. Thread-safe.
InstructionSet ActiveInstructionSet();

// Tests and benchmarks: makes later calls run `set`. Returns false, changing nothing, when `set` is not
// supported here. Meant to be set between renders.
bool ForceInstructionSet(InstructionSet set);
// Undoes ForceInstructionSet.
void ResetInstructionSet();

// The copies of one function, one per set in kInstructionSets' order (MORIX_COPIES, per_set.h); where the
// build has no code for a set, its entry is the baseline's copy.
template <typename Function>
using PerSet = std::array<Function*, std::size(kInstructionSets)>;

// The copy that `set` runs: how every per-set function is called, with ActiveInstructionSet() for a call of
// the render's own. Pure.
template <typename Function>
constexpr Function* CopyFor(const PerSet<Function>& copies, InstructionSet set) {
  return copies[static_cast<size_t>(set)];
}

}  // namespace morix
