// An ARC archive is a chain of members, each a header and its packed data.
// A header is the mark 0x1A, a method byte, a 13-byte name ending with a
// zero byte, the packed size, the DOS date and time, a CRC-16 (whatever the
// method) and the
// original size (29 bytes); method 1, the oldest, has no original size
// field (25 bytes). Method 0 is the end mark, two bytes only. Methods 20 to
// 29 are information items and 30 to 39 control items (subdirectories) with
// member headers of their own; they are not files and are passed over.
//
// Archives that went through CP/M or XMODEM carry padding after the last
// member (0x1A or zero bytes up to the next 128-byte record), sometimes in
// place of the end mark; it ends the archive as the mark would.
#include "listing/builtin/arc_reader.h"

#include <algorithm>
#include <cstring>

#include "listing/builtin/header_reads.h"

namespace dupsift::builtin {
namespace {

constexpr uint8_t kMark = 0x1a;
constexpr size_t kHeaderSize = 29;
constexpr size_t kOldHeaderSize = 25;
constexpr size_t kNameSize = 13;
constexpr int64_t kRecordSize = 128;

bool is_file_method(uint8_t method) { return method >= 1 && method <= 11; }
bool is_item_method(uint8_t method) { return method >= 20 && method <= 39; }

// True when everything from `at` to the end of the file is CP/M padding.
bool only_padding_left(ByteSource& source, int64_t at) {
  int64_t left = source.size() - at;
  if (left <= 0) return true;
  if (left >= kRecordSize) return false;
  uint8_t bytes[kRecordSize];
  size_t count = source.read_at(at, bytes, static_cast<size_t>(left));
  if (count != static_cast<size_t>(left)) return false;
  return std::all_of(bytes, bytes + count, [](uint8_t b) { return b == kMark || b == 0; });
}

}  // namespace

bool looks_like_arc(const uint8_t* head, size_t count) {
  if (count < 2 || head[0] != kMark) return false;
  // A lone end mark is an empty archive.
  return head[1] == 0 || is_file_method(head[1]) || is_item_method(head[1]);
}

ReadResult read_arc(ByteSource& source) {
  ReadResult result;
  result.crc_kind = CrcKind::kCrc16;
  int64_t at = 0;
  int64_t headers = 0;
  uint8_t header[kHeaderSize];
  for (;;) {
    size_t count = source.read_at(at, header, sizeof header);
    if (count == 0 && headers > 0) {
      result.status = ReadStatus::kComplete;  // ends without its end mark
      break;
    }
    uint8_t method = count >= 2 && header[0] == kMark ? header[1] : 0xff;
    if (method == 0) {
      result.status = ReadStatus::kComplete;
      break;
    }
    size_t header_size = method == 1 ? kOldHeaderSize : kHeaderSize;
    if ((!is_file_method(method) && !is_item_method(method)) || count < header_size) {
      if (headers > 0 && only_padding_left(source, at)) {
        result.status = ReadStatus::kComplete;
      } else {
        result.status = headers == 0 ? ReadStatus::kUnreadable : ReadStatus::kDamaged;
      }
      break;
    }
    uint32_t packed = le32(header + 15);
    ++headers;
    if (is_file_method(method)) {
      const char* name = reinterpret_cast<const char*>(header + 2);
      size_t name_length = strnlen(name, kNameSize);
      ContentsRecord member = make_member(std::string_view(name, name_length),
                                          method == 1 ? packed : le32(header + 25));
      set_dos_time(le16(header + 19), le16(header + 21), &member);
      member.crc = le16(header + 23);
      result.members.push_back(member);
    } else {
      ++result.skipped_entries;
    }
    at += static_cast<int64_t>(header_size) + packed;
    if (at > source.size()) {
      // The member's data is cut short: nothing can follow it.
      result.status = ReadStatus::kDamaged;
      break;
    }
  }
  if (result.status == ReadStatus::kUnreadable) result.members.clear();
  return result;
}

int64_t find_arc_after_stub(ByteSource& source) {
  // A lone 0x1A and a method byte are common in any program: only a chain
  // that reads to its end counts.
  return find_header_after_stub(
      source, 1, [](ByteSource& whole, int64_t at, const uint8_t* bytes, size_t count) {
        if (!looks_like_arc(bytes, count) || bytes[1] == 0) return false;
        SourceView archive(whole, at);
        return read_arc(archive).status == ReadStatus::kComplete;
      });
}

}  // namespace dupsift::builtin
