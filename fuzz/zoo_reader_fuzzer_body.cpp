/*
 * Runs the Zoo reader under the shared checks, with the default name set barring slash and
 * backslash.
 */
#include "fuzz_bodies.h"
#include "listing/builtin/zoo_reader.h"
#include "reader_properties.h"

namespace dupsift {

void fuzz_zoo_reader(const uint8_t* data, size_t size) {
  fuzz::check_reader(data, size,
                     [](builtin::ByteSource& source) { return builtin::read_zoo(source); });
}

}  // namespace dupsift
