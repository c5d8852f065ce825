#include "fuzz_bodies.h"
#include "listing/builtin/lbr_reader.h"
#include "reader_properties.h"

namespace dupsift {

// CP/M names may hold a '/'.
void fuzz_lbr_reader(const uint8_t* data, size_t size) {
  fuzz::check_reader(
      data, size, [](builtin::ByteSource& source) { return builtin::read_lbr(source); },
      fuzz::kNotInCpmNames);
}

}  // namespace dupsift
