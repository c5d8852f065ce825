// What a builtin reader gives back for one archive, and the rules every
// reader follows to turn an entry into a member record: the name after the
// last '/' or '\', upper case (ASCII letters only), cut to 20 characters;
// the size clamped to the largest int32; a DOS date and time taken field by
// field exactly as stored (month 0 and hour 24 included), a universal time
// shown in the machine's local time zone.
#ifndef DUPSIFT_LISTING_BUILTIN_READ_RESULT_H_
#define DUPSIFT_LISTING_BUILTIN_READ_RESULT_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "db/records.h"

namespace dupsift::builtin {

enum class ReadStatus {
  kComplete,    // read to its end
  kDamaged,     // members holds what came before the damage (maybe none)
  kUnreadable,  // the first header could not be read; members is empty
  kNotRead,     // not in a format the builtin readers read
};

struct ReadResult {
  ReadStatus status = ReadStatus::kNotRead;
  // The file entries, in the order the archive holds them.
  std::vector<ContentsRecord> members;
  // Entries that are not files (directories, labels, information items).
  int64_t skipped_entries = 0;
  // The kind of CRC the members hold (each member's crc; 0 where the
  // archive records none).
  CrcKind crc_kind = CrcKind::kNone;
};

// The longest member name a record keeps.
inline constexpr size_t kMemberNameLength = kNameFieldSize - 1;
// The largest size a record holds.
inline constexpr int64_t kLargestMemberSize = 2147483647;

// The part of `path` after its last '/' or '\'.
std::string_view last_path_component(std::string_view path);

// A member named after the last component of `path`, with `size` clamped.
ContentsRecord make_member(std::string_view path, uint64_t size);

// A member whose name keeps a '/' as one of its characters (CP/M names may
// hold one); only a '\' separates a directory from it.
ContentsRecord make_member_keeping_slash(std::string_view name, uint64_t size);

// Sets the member's date and time from MS-DOS date and time words.
void set_dos_time(uint16_t date, uint16_t time, ContentsRecord* member);

// Sets the member's date and time to `seconds` since 1970 UTC in local time;
// zero fields when the time cannot be shown.
void set_universal_time(int64_t seconds, ContentsRecord* member);

// Little-endian fields of a header.
inline uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t le64(const uint8_t* p) {
  return static_cast<uint64_t>(le32(p)) | (static_cast<uint64_t>(le32(p + 4)) << 32);
}

// The CRC-32 of zlib and PKZIP (ZIP, ARJ, RAR and 7Z use it) of `count`
// bytes that follow bytes whose CRC-32 is `crc` (0 for none).
uint32_t crc32(const uint8_t* bytes, size_t count, uint32_t crc = 0);

}  // namespace dupsift::builtin

#endif  // DUPSIFT_LISTING_BUILTIN_READ_RESULT_H_
