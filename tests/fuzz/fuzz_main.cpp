// The libFuzzer entry of one case; MORIX_FUZZ_CASE names it.

#include "tests/fuzz/fuzz_cases.h"
#include "tests/fuzz/fuzz_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  morix::fuzz::UseDecodeThreadsFromEnvironment();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  morix::fuzz::MORIX_FUZZ_CASE(data, size);
  return 0;
}
