// A ZOO archive opens with a header: 20 bytes of text ("ZOO 2.10
// Archive.", 0x1A), the tag 0xFDC4A7DC, the offset of the first directory
// entry and its negation. The directory entries form a chain, each naming
// the offset of the next; the last one, with a next offset of 0, only ends
// the chain. An entry is:
//
//   [0]  tag, [4] type (1 or 2), [5] method, [6] next entry, [10] data,
//   [14] DOS date, [16] DOS time, [18] CRC-16 of the original file,
//   [20] original size, [24] packed size, [28] versions, [30] deleted (1),
//   [31] structure, [32] comment offset, [36] comment length,
//   [38] 8.3 name ending with a zero byte, 13 bytes
//   type 2 adds [51] length of the variable part, [53] time zone,
//   [54] CRC of the entry, then from [56] the long name's length, the
//   directory's length, the long name and the directory name
//
// A deleted entry stays in the chain and is not a member. Where there is a
// long name it is the member's name. Entries are appended as files are
// added, so the chain only moves forward: an entry that points back is
// damage.
#include "listing/builtin/zoo_reader.h"

#include <cstring>
#include <string>

namespace dupsift::builtin {
namespace {

constexpr uint32_t kTag = 0xfdc4a7dcu;
constexpr size_t kArchiveHeaderSize = 34;
constexpr size_t kEntrySize = 51;
constexpr size_t kLongEntrySize = 56;
constexpr size_t kShortNameSize = 13;

}  // namespace

bool looks_like_zoo(const uint8_t* head, size_t count) {
  return count >= 24 && le32(head + 20) == kTag;
}

ReadResult read_zoo(ByteSource& source) {
  ReadResult result;
  result.crc_kind = CrcKind::kCrc16;
  uint8_t header[kArchiveHeaderSize];
  if (source.read_at(0, header, sizeof header) != sizeof header ||
      !looks_like_zoo(header, sizeof header)) {
    result.status = ReadStatus::kUnreadable;
    return result;
  }
  int64_t at = le32(header + 24);
  int64_t entries = 0;
  result.status = ReadStatus::kDamaged;
  uint8_t entry[kLongEntrySize + 2 + 255];
  for (;;) {
    size_t count = source.read_at(at, entry, kEntrySize);
    if (count != kEntrySize || le32(entry) != kTag) break;
    int64_t next = le32(entry + 6);
    if (next == 0) {
      result.status = ReadStatus::kComplete;
      break;
    }
    std::string name(reinterpret_cast<const char*>(entry + 38),
                     strnlen(reinterpret_cast<const char*>(entry + 38), kShortNameSize));
    if (entry[4] == 2) {
      if (source.read_at(at + kEntrySize, entry + kEntrySize, kLongEntrySize + 2 - kEntrySize) !=
          kLongEntrySize + 2 - kEntrySize) {
        break;
      }
      size_t variable = le16(entry + 51);
      size_t long_length = entry[56];
      if (variable >= 2 + long_length && long_length > 0) {
        if (source.read_at(at + kLongEntrySize + 2, entry + kLongEntrySize + 2, long_length) !=
            long_length) {
          break;
        }
        const char* long_name = reinterpret_cast<const char*>(entry + kLongEntrySize + 2);
        name.assign(long_name, strnlen(long_name, long_length));
      }
    }
    ++entries;
    if (entry[30] != 1) {
      ContentsRecord member = make_member(name, le32(entry + 20));
      set_dos_time(le16(entry + 14), le16(entry + 16), &member);
      member.crc = le16(entry + 18);
      result.members.push_back(member);
    }
    if (next <= at) break;
    at = next;
  }
  if (entries == 0 && result.status == ReadStatus::kDamaged) {
    result.status = ReadStatus::kUnreadable;
  }
  return result;
}

}  // namespace dupsift::builtin
