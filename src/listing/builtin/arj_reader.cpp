// An ARJ archive is a main header, then one local header and the packed data
// for each member, then an end header. Every header is the mark 0x60 0xEA,
// a 16-bit length (0 for the end header, at most 2,600), that many bytes of
// basic header, their CRC-32, and extended headers, each a 16-bit length
// and as many bytes and a CRC-32, up to a length of 0. A basic header opens
// with its fixed part (its own length first; the member's CRC-32 at 20),
// then the name and the comment, each ending with a zero byte.
//
// The modification time is a DOS date and time, except from a Unix host
// (UNIX, NeXT), where it is seconds since 1970 UTC.
#include "listing/builtin/arj_reader.h"

#include <cstring>

#include "listing/builtin/header_reads.h"

namespace dupsift::builtin {
namespace {

constexpr uint8_t kMark0 = 0x60;
constexpr uint8_t kMark1 = 0xea;
constexpr size_t kLongestBasicHeader = 2600;
constexpr size_t kShortestFixedPart = 20;  // up to the original size
constexpr size_t kFixedPartWithCrc = 24;

constexpr uint8_t kUnixHost = 2;
constexpr uint8_t kNextHost = 8;

constexpr uint8_t kBinaryFile = 0;
constexpr uint8_t kTextFile = 1;
constexpr uint8_t kMainHeader = 2;

enum class Header { kRead, kEnd, kBad };

// Reads the header at `*at` into `basic` (its length in `*length`) and moves
// `*at` past it and its extended headers.
Header read_header(ByteSource& source, int64_t* at, uint8_t* basic, size_t* length) {
  uint8_t start[4];
  if (source.read_at(*at, start, sizeof start) != sizeof start || start[0] != kMark0 ||
      start[1] != kMark1) {
    return Header::kBad;
  }
  size_t size = le16(start + 2);
  if (size == 0) return Header::kEnd;
  if (size > kLongestBasicHeader) return Header::kBad;
  int64_t position = *at + 4;
  if (source.read_at(position, basic, size + 4) != size + 4) return Header::kBad;
  if (crc32(basic, size) != le32(basic + size)) return Header::kBad;
  position += static_cast<int64_t>(size) + 4;
  // Every extended header moves on by at least its length field.
  for (;;) {
    uint8_t field[2];
    if (source.read_at(position, field, sizeof field) != sizeof field) return Header::kBad;
    position += 2;
    uint16_t extended = le16(field);
    if (extended == 0) break;
    position += extended + 4;
    if (position > source.size()) return Header::kBad;
  }
  *at = position;
  *length = size;
  return Header::kRead;
}

}  // namespace

bool looks_like_arj(const uint8_t* head, size_t count) {
  return count >= 2 && head[0] == kMark0 && head[1] == kMark1;
}

ReadResult read_arj(ByteSource& source) {
  ReadResult result;
  result.crc_kind = CrcKind::kCrc32;
  uint8_t basic[kLongestBasicHeader + 4];
  size_t length = 0;
  int64_t at = 0;
  if (read_header(source, &at, basic, &length) != Header::kRead || length < kShortestFixedPart ||
      basic[6] != kMainHeader) {
    result.status = ReadStatus::kUnreadable;
    return result;
  }
  result.status = ReadStatus::kDamaged;
  int64_t headers = 0;
  for (;;) {
    Header header = read_header(source, &at, basic, &length);
    if (header == Header::kEnd) {
      result.status = ReadStatus::kComplete;
      break;
    }
    size_t fixed = header == Header::kRead ? basic[0] : 0;
    if (header == Header::kBad || fixed < kShortestFixedPart || fixed > length) break;
    ++headers;
    uint8_t type = basic[6];
    uint32_t packed = le32(basic + 12);
    if (type == kBinaryFile || type == kTextFile) {
      const char* name = reinterpret_cast<const char*>(basic + fixed);
      ContentsRecord member =
          make_member(std::string_view(name, strnlen(name, length - fixed)), le32(basic + 16));
      uint32_t stamp = le32(basic + 8);
      if (basic[3] == kUnixHost || basic[3] == kNextHost) {
        set_universal_time(stamp, &member);
      } else {
        set_dos_time(static_cast<uint16_t>(stamp >> 16), static_cast<uint16_t>(stamp), &member);
      }
      if (fixed >= kFixedPartWithCrc) member.crc = le32(basic + 20);
      result.members.push_back(member);
    } else {
      ++result.skipped_entries;
    }
    at += packed;
    if (at > source.size()) break;
  }
  // Without one readable member header there is nothing to keep.
  if (result.status == ReadStatus::kDamaged && headers == 0) {
    result.status = ReadStatus::kUnreadable;
  }
  return result;
}

int64_t find_arj_after_stub(ByteSource& source) {
  if (!opens_with_dos_program(source)) return -1;
  return find_header_after_stub(
      source, 2, [](ByteSource& whole, int64_t at, const uint8_t* bytes, size_t count) {
        if (!looks_like_arj(bytes, count)) return false;
        SourceView archive(whole, at);
        return read_arj(archive).status != ReadStatus::kUnreadable;
      });
}

}  // namespace dupsift::builtin
