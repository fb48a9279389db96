// libFuzzer's entry point for one target, chosen when the fuzzer is built
// (VYX_FUZZ_TARGET, a function of fuzz/targets.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vyx::fuzzing::VYX_FUZZ_TARGET(data, size);
}
