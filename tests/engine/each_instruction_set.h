#pragma once

// Runs a test's case once on every instruction set that this build and processor run, narrowest first, each
// forced for the whole engine (the vectorised loops and the gather's kernel alike), with the set's name in
// every failure inside it. The automatic choice is back afterwards, however the case ends; a fatal failure
// on one set stops the rest.

#include <gtest/gtest.h>

#include "engine/fast/instruction_set.h"

namespace morix::test {

// `run(set)` once per supported set. Returns how many sets ran: at least the baseline's one.
template <typename Run>
int ForEachInstructionSet(Run&& run) {
  struct Reset {
    ~Reset() { ResetInstructionSet(); }
  } const reset;
  int ran = 0;
  for (const InstructionSet set : kInstructionSets) {
    if (!ForceInstructionSet(set)) continue;
    SCOPED_TRACE(InstructionSetName(set));
    run(set);
    ++ran;
    if (::testing::Test::HasFatalFailure()) break;
  }
  return ran;
}

}  // namespace morix::test
