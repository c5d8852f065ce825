// A CP/M library is a directory of 32-byte entries in whole sectors of 128
// bytes, then the members' data, each starting on a sector:
//
//   [0]  status (0 active, 0xFE deleted, 0xFF unused)
//   [1]  name, 8 bytes, and [9] extension, 3 bytes, blank-padded; bit 7 of
//        each byte is a CP/M attribute, not part of the name
//   [12] first sector, [14] length in sectors, [16] CRC-16 of the stored
//        bytes, [18] creation date, [20] update date (days, 1 January 1978
//        the first), [22] creation time, [24] update time (MS-DOS time
//        words), [26] pad count (unused bytes of the last sector)
//
// The first entry is the directory itself: a blank name at sector 0, its
// length the directory's. Libraries made before the date fields were
// defined hold zeros there.
//
// A squeezed member (extension .?Q?) opens with 0x76 0xFF, a checksum and
// its original name; a crunched one (.?Z?, .?Y? for the LZH variant) with
// 0x76 0xFE or 0x76 0xFD and the name. A member named as compressed whose
// data opens with any of these headers is named by it, else by its entry.
// The name ends at a zero byte, at a '[' that opens a comment or at a 0x01
// that opens a date stamp. The
// original size of a compressed member is stored nowhere: its size is its
// length in the library.
#include "listing/builtin/lbr_reader.h"

#include <string>

#include "listing/builtin/header_reads.h"

namespace dupsift::builtin {
namespace {

constexpr size_t kEntrySize = 32;
constexpr int64_t kSectorSize = 128;
constexpr uint8_t kActive = 0x00;
constexpr size_t kDirectoryPiece = 64 * 1024;
// The longest original name a compressed member's header is searched for.
constexpr size_t kLongestHeaderName = 128;

// Drops bit 7 and blanks; a blank extension leaves no dot.
std::string cpm_name(const uint8_t* name, size_t name_length, const uint8_t* extension,
                     size_t extension_length) {
  std::string text;
  for (size_t i = 0; i < name_length; ++i) {
    char c = static_cast<char>(name[i] & 0x7f);
    if (c != ' ') text.push_back(c);
  }
  std::string suffix;
  for (size_t i = 0; i < extension_length; ++i) {
    char c = static_cast<char>(extension[i] & 0x7f);
    if (c != ' ') suffix.push_back(c);
  }
  if (!suffix.empty()) text += "." + suffix;
  return text;
}

// The name in a squeezed or crunched member's header, as `cpm_name` would
// write it; empty when the header holds none.
std::string header_name(const uint8_t* bytes, size_t count) {
  size_t end = 0;
  while (end < count && bytes[end] != 0 && bytes[end] != '[' && bytes[end] != 0x01) ++end;
  if (end == count) return "";
  std::string_view whole(reinterpret_cast<const char*>(bytes), end);
  size_t dot = whole.rfind('.');
  if (dot == std::string_view::npos) return cpm_name(bytes, end, nullptr, 0);
  return cpm_name(bytes, dot, bytes + dot + 1, end - dot - 1);
}

// The original name of a compressed member whose data starts at `at`; empty
// when its data opens with no squeeze or crunch header.
std::string original_name(ByteSource& source, int64_t at, int64_t length) {
  uint8_t bytes[4 + kLongestHeaderName];
  size_t wanted =
      length < static_cast<int64_t>(sizeof bytes) ? static_cast<size_t>(length) : sizeof bytes;
  size_t count = source.read_at(at, bytes, wanted);
  if (count < 2 || bytes[0] != 0x76) return "";
  // A squeeze header holds a checksum before the name.
  size_t name_at = bytes[1] == 0xff ? 4 : (bytes[1] == 0xfe || bytes[1] == 0xfd) ? 2 : count;
  return name_at < count ? header_name(bytes + name_at, count - name_at) : "";
}

// Sets the fields from a CP/M day (1 is 1 January 1978) and an MS-DOS time.
void set_cpm_time(uint16_t day, uint16_t time, ContentsRecord* member) {
  // Days since 1 March of year 0 in the proleptic Gregorian calendar.
  int64_t days = static_cast<int64_t>(day) - 1 + 2922 + 719468;
  int64_t era = days / 146097;
  int64_t of_era = days - era * 146097;
  int64_t year_of_era = (of_era - of_era / 1460 + of_era / 36524 - of_era / 146096) / 365;
  int64_t day_of_year = of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  int64_t shifted_month = (5 * day_of_year + 2) / 153;
  int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  member->year = static_cast<int16_t>(year);
  member->month = static_cast<int16_t>(month);
  member->day = static_cast<int16_t>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  member->hour = static_cast<int16_t>(time >> 11);
  member->minute = static_cast<int16_t>((time >> 5) & 0x3f);
  member->second = static_cast<int16_t>(2 * (time & 0x1f));
}

}  // namespace

bool looks_like_lbr(const uint8_t* head, size_t count) {
  if (count < kEntrySize || head[0] != kActive) return false;
  for (size_t i = 1; i < 12; ++i) {
    if (head[i] != ' ') return false;
  }
  return le16(head + 12) == 0 && le16(head + 14) != 0;
}

ReadResult read_lbr(ByteSource& source) {
  ReadResult result;
  PieceReader reader(source, kDirectoryPiece);
  const uint8_t* first = reader.read(0, kEntrySize);
  if (first == nullptr || !looks_like_lbr(first, kEntrySize)) {
    result.status = ReadStatus::kUnreadable;
    return result;
  }
  int64_t entries = le16(first + 14) * kSectorSize / static_cast<int64_t>(kEntrySize);
  int64_t file_size = source.size();
  result.status = ReadStatus::kComplete;
  for (int64_t i = 1; i < entries; ++i) {
    const uint8_t* entry = reader.read(i * static_cast<int64_t>(kEntrySize), kEntrySize);
    if (entry == nullptr) {
      result.status = ReadStatus::kDamaged;  // the directory is cut short
      break;
    }
    if (entry[0] != kActive) continue;
    int64_t start = le16(entry + 12) * kSectorSize;
    int64_t length = le16(entry + 14) * kSectorSize;
    if (start + length > file_size) {
      // Its data is cut short, and so is everything stored after it.
      result.status = ReadStatus::kDamaged;
      break;
    }
    uint8_t pad = entry[26];
    if (pad < kSectorSize && length >= kSectorSize) length -= pad;
    std::string name = cpm_name(entry + 1, 8, entry + 9, 3);
    char kind = static_cast<char>(entry[10] & 0x7f);
    uint16_t update_day = le16(entry + 20);
    uint16_t creation_day = le16(entry + 18);
    uint16_t update_time = le16(entry + 24);
    uint16_t creation_time = le16(entry + 22);
    if (kind == 'Q' || kind == 'Z' || kind == 'Y') {
      std::string original = original_name(source, start, length);
      if (!original.empty()) name = original;
    }
    ContentsRecord member = make_member_keeping_slash(name, static_cast<uint64_t>(length));
    if (update_day != 0) {
      set_cpm_time(update_day, update_time, &member);
    } else if (creation_day != 0) {
      set_cpm_time(creation_day, creation_time, &member);
    }
    result.members.push_back(member);
  }
  return result;
}

}  // namespace dupsift::builtin
