#include <string_view>

#include "fuzz_bodies.h"
#include "listing/builtin/builtin_reader.h"
#include "reader_properties.h"

namespace dupsift {

void fuzz_builtin_reader(const uint8_t* data, size_t size) {
  // Only CP/M names may hold a '/'.
  builtin::MemorySource source(std::string_view(reinterpret_cast<const char*>(data), size));
  bool library = builtin::detect_format(source) == builtin::ArchiveFormat::kLbr;
  fuzz::check_reader(
      data, size, [](builtin::ByteSource& source) { return builtin::read_archive(source); },
      library);
}

}  // namespace dupsift
