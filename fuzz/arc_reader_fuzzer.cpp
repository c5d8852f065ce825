// libFuzzer entry of the arc_reader target; the body is fuzz_arc_reader.
#include <cstddef>
#include <cstdint>

#include "fuzz_bodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dupsift::fuzz_arc_reader(data, size);
  return 0;
}
