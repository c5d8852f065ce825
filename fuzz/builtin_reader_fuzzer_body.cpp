/*
 * Detects the format of the input bytes, then puts read_archive through the shared reader check on
 * the same bytes, with the set of forbidden name characters that suits the format.
 */
#include <string_view>

#include "fuzz_bodies.h"
#include "listing/builtin/builtin_reader.h"
#include "reader_properties.h"

namespace dupsift {

void fuzz_builtin_reader(const uint8_t* data, size_t size) {
  // Only CP/M and Commodore names may hold a '/', and only Commodore names
  // a '\\'.
  builtin::MemorySource input(std::string_view(reinterpret_cast<const char*>(data), size));
  // The detected format only selects the character set; read_archive is not told of it and gets a
  // source of its own.
  builtin::ArchiveFormat format = builtin::detect_format(input);
  bool commodore = format == builtin::ArchiveFormat::kC64Arc ||
                   format == builtin::ArchiveFormat::kLynx ||
                   format == builtin::ArchiveFormat::kArkive;
  const char* not_in_names = commodore                                ? fuzz::kNotInCommodoreNames
                             : format == builtin::ArchiveFormat::kLbr ? fuzz::kNotInCpmNames
                                                                      : fuzz::kNotInNames;
  fuzz::check_reader(
      data, size, [](builtin::ByteSource& source) { return builtin::read_archive(source); },
      not_in_names);
}

}  // namespace dupsift
