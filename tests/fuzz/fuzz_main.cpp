// The libFuzzer entry of one case; MORIX_FUZZ_CASE names it.

#include "tests/fuzz/fuzz_cases.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  morix::fuzz::MORIX_FUZZ_CASE(data, size);
  return 0;
}
