/*
 * Runs read_arkive on arbitrary bytes through the shared reader check, with the character set for
 * Commodore names.
 */
#include "fuzz_bodies.h"
#include "listing/builtin/commodore_reader.h"
#include "reader_properties.h"

namespace dupsift {

void fuzz_arkive_reader(const uint8_t* data, size_t size) {
  fuzz::check_reader(
      data, size, [](builtin::ByteSource& source) { return builtin::read_arkive(source); },
      fuzz::kNotInCommodoreNames);
}

}  // namespace dupsift
