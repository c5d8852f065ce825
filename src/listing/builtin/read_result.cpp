/*
 * Fills the name, size and time fields of a ContentsRecord from what an archive header gives, and
 * computes CRC-32s. The two public ways to make a member differ only in where they cut the path;
 * one helper then fills in name and size, and the caller passes the record on to a time setter. No
 * function reports an error: long names are cut, large sizes clamped, and a universal time that
 * cannot be shown leaves zeros.
 */
#include "listing/builtin/read_result.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <limits>

namespace dupsift::builtin {

// A loop of its own: find_last_of searches its set once for every
// character, and member names are the most of what a read goes through.
std::string_view last_path_component(std::string_view path) {
  size_t start = path.size();
  while (start > 0 && path[start - 1] != '/' && path[start - 1] != '\\') --start;
  return path.substr(start);
}

namespace {

ContentsRecord make_named_member(std::string_view name, uint64_t size) {
  ContentsRecord member;
  // A zero byte would end the stored name anyway.
  name = name.substr(0, std::min(name.find('\0'), kMemberNameLength));
  // Bytes outside a to z, those above 0x7F included, pass unchanged whatever the locale.
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    member.name[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  // Clamped while still unsigned 64-bit: 3000000000 becomes 2147483647, where a bare cast would
  // turn negative.
  member.size = static_cast<int32_t>(std::min<uint64_t>(size, kLargestMemberSize));
  return member;
}

}  // namespace

ContentsRecord make_member(std::string_view path, uint64_t size) {
  return make_named_member(last_path_component(path), size);
}

ContentsRecord make_member_keeping_slash(std::string_view name, uint64_t size) {
  size_t backslash = name.rfind('\\');
  // "DIR\A/B.COM" gives "A/B.COM" here, but "B.COM" through make_member.
  return make_named_member(backslash == std::string_view::npos ? name : name.substr(backslash + 1),
                           size);
}

void set_dos_time(uint16_t date, uint16_t time, ContentsRecord* member) {
  member->year = static_cast<int16_t>(1980 + (date >> 9));
  member->month = static_cast<int16_t>((date >> 5) & 0x0f);
  member->day = static_cast<int16_t>(date & 0x1f);
  member->hour = static_cast<int16_t>(time >> 11);
  member->minute = static_cast<int16_t>((time >> 5) & 0x3f);
  // Stored in two-second units: 29 gives 58, and an invalid 31 gives 62, unchecked.
  member->second = static_cast<int16_t>(2 * (time & 0x1f));
}

void set_universal_time(int64_t seconds, ContentsRecord* member) {
  // Cleared first, so that each early return below leaves zeros.
  member->year = member->month = member->day = 0;
  member->hour = member->minute = member->second = 0;
  if (seconds < std::numeric_limits<time_t>::min() ||
      seconds > std::numeric_limits<time_t>::max()) {
    return;
  }
  time_t when = static_cast<time_t>(seconds);
  struct tm local;
  if (localtime_r(&when, &local) == nullptr) return;
  int64_t year = static_cast<int64_t>(local.tm_year) + 1900;
  // Checked before the cast to 16 bits, which would wrap a later year.
  if (year < 0 || year > std::numeric_limits<int16_t>::max()) return;
  member->year = static_cast<int16_t>(year);
  member->month = static_cast<int16_t>(local.tm_mon + 1);
  member->day = static_cast<int16_t>(local.tm_mday);
  member->hour = static_cast<int16_t>(local.tm_hour);
  member->minute = static_cast<int16_t>(local.tm_min);
  member->second = static_cast<int16_t>(local.tm_sec);
}

uint32_t crc32(const uint8_t* bytes, size_t count, uint32_t crc) {
  static constexpr std::array<uint32_t, 256> kTable = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < t.size(); ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  // Undoes the final inversion of the previous call, so that blocks chain; 0 starts afresh with
  // all bits set.
  uint32_t c = ~crc;
  for (size_t i = 0; i < count; ++i) c = kTable[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
  return ~c;
}

}  // namespace dupsift::builtin
