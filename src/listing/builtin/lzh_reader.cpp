// An LZH archive is a chain of members, each a header and its packed data,
// ended by a zero byte. Every header level has the method ("-lh5-"), the
// packed and original sizes and the time at the same offsets:
//
//   level 0  [0] header length less 2, [1] checksum, [15] DOS time and
//            date, [20] level, [21] name length, [22] name (the whole path,
//            '\' between directories), then the CRC-16 of the file
//   level 1  as level 0, then a CRC-16, an OS byte and the length of the
//            first extended header; the packed size counts the extended
//            headers, which follow the base header
//   level 2  [0] length of the whole header with its extended headers,
//            [15] seconds since 1970 UTC, [21] CRC-16 of the file, [24]
//            length of the first extended
//            header; the name is in extended header 1
//
// An extended header is its type byte, its data and the length of the next
// one (0: the last), its own length counting all three.
//
// The names are taken byte for byte, not converted from any character set,
// so that a name in code page 437 or in a Japanese code page stays as the
// archive holds it. Method "-lhd-" is a directory.
#include "listing/builtin/lzh_reader.h"

#include <cstring>
#include <string>

#include "listing/builtin/header_reads.h"

namespace dupsift::builtin {
namespace {

constexpr size_t kBaseSize = 22;  // up to the level-0 and level-1 name
constexpr size_t kLevel2BaseSize = 26;
constexpr uint8_t kFileNameHeader = 0x01;

bool is_method(const uint8_t* p) {
  return p[0] == '-' && p[1] == 'l' && (p[2] == 'h' || p[2] == 'z') && p[4] == '-';
}

// Walks the extended headers from `at`, the first `length` bytes long, and
// takes the file name from them where one is there. Returns the offset past
// the last, or -1 when one runs past the end of the file.
int64_t read_extended_headers(ByteSource& source, int64_t at, size_t length, std::string* name) {
  std::string bytes;
  // Each extended header moves on by at least 3 bytes, within the file.
  while (length != 0) {
    if (length < 3 || at + static_cast<int64_t>(length) > source.size()) return -1;
    bytes.resize(length);
    if (source.read_at(at, bytes.data(), length) != length) return -1;
    if (static_cast<uint8_t>(bytes[0]) == kFileNameHeader) name->assign(bytes, 1, length - 3);
    at += static_cast<int64_t>(length);
    length = le16(reinterpret_cast<const uint8_t*>(bytes.data()) + length - 2);
  }
  return at;
}

}  // namespace

bool looks_like_lzh(const uint8_t* head, size_t count) {
  return count >= 21 && is_method(head + 2) && head[20] <= 2;
}

ReadResult read_lzh(ByteSource& source) {
  ReadResult result;
  result.crc_kind = CrcKind::kCrc16;
  int64_t at = 0;
  int64_t headers = 0;
  uint8_t header[256 + 2];
  result.status = ReadStatus::kDamaged;
  for (;;) {
    size_t count = source.read_at(at, header, kLevel2BaseSize);
    if (count == 0) {
      // Some archivers leave out the end mark.
      if (headers > 0) result.status = ReadStatus::kComplete;
      break;
    }
    // A zero length byte is the end mark; a level-2 header, whose length is
    // 16 bits, may open with one too and is told apart by its level byte.
    if (header[0] == 0 && !(count >= 21 && is_method(header + 2) && header[20] == 2)) {
      result.status = ReadStatus::kComplete;
      break;
    }
    if (count < kBaseSize || !is_method(header + 2) || header[20] > 2) break;
    uint8_t level = header[20];
    uint64_t packed = le32(header + 7);
    uint64_t size = le32(header + 11);
    std::string name;
    uint16_t crc = 0;
    int64_t data_start;
    if (level < 2) {
      size_t length = static_cast<size_t>(header[0]) + 2;
      size_t name_length = header[21];
      size_t needed = kBaseSize + name_length + (level == 1 ? 5 : 0);
      if (length < needed || source.read_at(at, header, length) != length) break;
      uint8_t sum = 0;
      for (size_t i = 2; i < length; ++i) sum = static_cast<uint8_t>(sum + header[i]);
      if (sum != header[1]) break;
      name.assign(reinterpret_cast<const char*>(header + kBaseSize), name_length);
      if (length >= kBaseSize + name_length + 2) crc = le16(header + kBaseSize + name_length);
      data_start = at + static_cast<int64_t>(length);
      if (level == 1) {
        int64_t end = read_extended_headers(source, data_start, le16(header + length - 2), &name);
        if (end < 0) break;
        // The packed size counts the extended headers.
        if (static_cast<uint64_t>(end - data_start) > packed) break;
      }
    } else {
      size_t length = le16(header);
      if (count < kLevel2BaseSize || length < kLevel2BaseSize) break;
      crc = le16(header + 21);
      int64_t end = read_extended_headers(source, at + static_cast<int64_t>(kLevel2BaseSize),
                                          le16(header + 24), &name);
      if (end < 0 || end > at + static_cast<int64_t>(length)) break;
      data_start = at + static_cast<int64_t>(length);
    }
    ++headers;
    if (std::memcmp(header + 2, "-lhd-", 5) == 0 || name.empty()) {
      ++result.skipped_entries;
    } else {
      ContentsRecord member = make_member(name, size);
      if (level < 2) {
        set_dos_time(le16(header + 17), le16(header + 15), &member);
      } else {
        set_universal_time(le32(header + 15), &member);
      }
      member.crc = crc;
      result.members.push_back(member);
    }
    uint64_t next = static_cast<uint64_t>(data_start) + packed;
    if (next > static_cast<uint64_t>(source.size())) break;
    at = static_cast<int64_t>(next);
  }
  if (headers == 0 && result.status == ReadStatus::kDamaged)
    result.status = ReadStatus::kUnreadable;
  if (result.status == ReadStatus::kUnreadable) result.members.clear();
  return result;
}

int64_t find_lzh_after_stub(ByteSource& source) {
  // After a DOS program, or after the BASIC loader of a Commodore
  // self-extracting LHA archive.
  if (!opens_with_dos_program(source) && !opens_with_commodore_program(source)) return -1;
  return find_header_after_stub(
      source, 2, [](ByteSource& whole, int64_t at, const uint8_t* bytes, size_t count) {
        if (!looks_like_lzh(bytes, count)) return false;
        SourceView archive(whole, at);
        return read_lzh(archive).status != ReadStatus::kUnreadable;
      });
}

}  // namespace dupsift::builtin
