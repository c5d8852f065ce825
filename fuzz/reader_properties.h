// The properties every builtin reader keeps on any input, checked by the
// reader fuzz targets.
#ifndef DUPSIFT_FUZZ_READER_PROPERTIES_H_
#define DUPSIFT_FUZZ_READER_PROPERTIES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "listing/builtin/byte_source.h"
#include "listing/builtin/read_result.h"

namespace dupsift::fuzz {

// The characters no member name holds; a CP/M name may hold a slash and a
// Commodore name a slash or a backslash, which are no path there.
inline constexpr const char* kNotInNames = "abcdefghijklmnopqrstuvwxyz/\\";
inline constexpr const char* kNotInCpmNames = "abcdefghijklmnopqrstuvwxyz\\";
inline constexpr const char* kNotInCommodoreNames = "abcdefghijklmnopqrstuvwxyz";

// Runs `reader` on the input and stops the run where its result breaks a
// property: no member where none was read, no more members than bytes,
// names as the name rules leave them (a '/' only where the format's names
// may hold one), no negative size.
template <typename Reader>
void check_reader(const uint8_t* data, size_t size, Reader reader,
                  const char* not_in_names = kNotInNames) {
  builtin::MemorySource source(std::string_view(reinterpret_cast<const char*>(data), size));
  builtin::ReadResult result = reader(source);
  bool nothing_read = result.status == builtin::ReadStatus::kUnreadable ||
                      result.status == builtin::ReadStatus::kNotRead;
  require(!nothing_read || result.members.empty(), "members kept from an archive not read");
  require(result.members.size() <= size, "more members than bytes");
  require(result.skipped_entries >= 0 && static_cast<size_t>(result.skipped_entries) <= size,
          "more skipped entries than bytes");
  for (const ContentsRecord& member : result.members) {
    require(member.name[kNameFieldSize - 1] == '\0', "a member name is not terminated");
    std::string name = member.name_text();
    require(name.size() <= 20, "a member name is longer than 20 characters");
    require(name.find_first_of(not_in_names) == std::string::npos,
            "a member name has a lower-case letter or a slash");
    require(member.size >= 0, "a member size is negative");
  }
}

}  // namespace dupsift::fuzz

#endif  // DUPSIFT_FUZZ_READER_PROPERTIES_H_
