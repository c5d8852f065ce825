// libFuzzer entry of the files_bbs_rewrite target; the body is fuzz_files_bbs_rewrite.
#include <cstddef>
#include <cstdint>

#include "fuzz_bodies.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  dupsift::fuzz::silence_standard_output();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dupsift::fuzz_files_bbs_rewrite(data, size);
  return 0;
}
