// libFuzzer entry of the lzh_reader target; the body is fuzz_lzh_reader.
#include <cstddef>
#include <cstdint>

#include "fuzz_bodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dupsift::fuzz_lzh_reader(data, size);
  return 0;
}
