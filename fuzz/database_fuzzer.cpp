// libFuzzer entry of the database target; the body is fuzz_database.
#include <cstddef>
#include <cstdint>

#include "fuzz_bodies.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  dupsift::fuzz::silence_standard_output();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dupsift::fuzz_database(data, size);
  return 0;
}
