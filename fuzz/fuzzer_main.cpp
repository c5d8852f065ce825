// The libFuzzer entry of every fuzz target. Each target's executable is this
// file built with DUPSIFT_FUZZ_BODY naming the target's body (fuzz_bodies.h).
#include <cstddef>
#include <cstdint>

#include "fuzz_bodies.h"
#include "fuzz_support.h"

#ifndef DUPSIFT_FUZZ_BODY
#error "DUPSIFT_FUZZ_BODY must name the body of the fuzz target"
#endif

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  dupsift::fuzz::silence_standard_output();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dupsift::DUPSIFT_FUZZ_BODY(data, size);
  return 0;
}
