// A ZIP archive ends with the end-of-central-directory record (22 bytes and
// a comment of up to 65,535 bytes), which gives the place, size and entry
// count of the central directory; ZIP64 archives put a second end record
// before it. The reader reads the tail of the file once, finds the end
// record in it searching backwards, and reads the central directory (one
// more read unless the tail holds it already). Every central directory
// entry is a 46-byte header, the name, an extra field and a comment.
//
// The central directory may lie further into the file than its offset says
// when something was put before the archive (self-extracting archives);
// then it is taken to end where the end record begins. It is read in
// pieces, so that a directory size that the end record claims but the file
// does not hold costs nothing; the members are those of the entries found.
// Without a usable directory the local headers are walked from the first
// one, which may follow a program.
#include "listing/builtin/zip_reader.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "listing/builtin/header_reads.h"

namespace dupsift::builtin {
namespace {

constexpr size_t kEndRecordSize = 22;
constexpr size_t kLongestComment = 65535;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kZip64EndRecordSize = 56;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kTailSize = kEndRecordSize + kLongestComment + kZip64LocatorSize;
constexpr size_t kDirectoryPiece = 1024 * 1024;

constexpr uint16_t kDataDescriptorFlag = 0x0008;
constexpr uint8_t kUnixHost = 3;

bool signature_at(const uint8_t* p, uint8_t third, uint8_t fourth) {
  return p[0] == 'P' && p[1] == 'K' && p[2] == third && p[3] == fourth;
}

struct CentralDirectory {
  int64_t end = 0;  // where the end record (or the ZIP64 end record) begins
  uint64_t entries = 0;
  uint64_t size = 0;
  uint64_t offset = 0;
};

bool read_exactly(ByteSource& source, int64_t offset, void* buffer, size_t count) {
  return source.read_at(offset, buffer, count) == count;
}

// Finds the end record in `tail`, the last bytes of the file from
// `tail_start`. The record nearest the end whose comment reaches exactly to
// the end of the file wins; failing that, the one nearest the end.
bool find_end_record(const std::vector<uint8_t>& tail, int64_t tail_start, int64_t file_size,
                     CentralDirectory* directory) {
  if (tail.size() < kEndRecordSize) return false;
  const uint8_t* found = nullptr;
  const uint8_t* fallback = nullptr;
  for (size_t i = tail.size() - kEndRecordSize + 1; i-- > 0;) {
    const uint8_t* p = tail.data() + i;
    if (!signature_at(p, 5, 6)) continue;
    int64_t record_end = tail_start + static_cast<int64_t>(i + kEndRecordSize) + le16(p + 20);
    if (record_end == file_size) {
      found = p;
      break;
    }
    if (fallback == nullptr && record_end <= file_size) fallback = p;
  }
  if (found == nullptr) found = fallback;
  if (found == nullptr) return false;
  directory->end = tail_start + (found - tail.data());
  directory->entries = le16(found + 10);
  directory->size = le32(found + 12);
  directory->offset = le32(found + 16);
  return true;
}

// Takes the counts of the ZIP64 end record where the end record has run out
// of room for them; keeps those of the end record when there is none.
void read_zip64_end_record(ByteSource& source, CentralDirectory* directory) {
  if (directory->entries != 0xffff && directory->size != 0xffffffff &&
      directory->offset != 0xffffffff) {
    return;
  }
  if (directory->end < static_cast<int64_t>(kZip64LocatorSize)) return;
  uint8_t locator[kZip64LocatorSize];
  if (!read_exactly(source, directory->end - kZip64LocatorSize, locator, sizeof locator) ||
      !signature_at(locator, 6, 7)) {
    return;
  }
  int64_t locator_position = directory->end - static_cast<int64_t>(kZip64LocatorSize);
  uint64_t stated = le64(locator + 8);
  uint8_t record[kZip64EndRecordSize];
  int64_t position = -1;
  if (stated < static_cast<uint64_t>(locator_position) &&
      read_exactly(source, static_cast<int64_t>(stated), record, sizeof record) &&
      signature_at(record, 6, 6)) {
    position = static_cast<int64_t>(stated);
  } else if (locator_position >= static_cast<int64_t>(kZip64EndRecordSize) &&
             read_exactly(source, locator_position - kZip64EndRecordSize, record, sizeof record) &&
             signature_at(record, 6, 6)) {
    position = locator_position - static_cast<int64_t>(kZip64EndRecordSize);
  }
  if (position < 0) return;
  directory->end = position;
  directory->entries = le64(record + 32);
  directory->size = le64(record + 40);
  directory->offset = le64(record + 48);
}

// The uncompressed size from a ZIP64 extra field, where the header's own
// field says it is there.
uint64_t zip64_size(const uint8_t* extra, size_t length, uint64_t size) {
  if (size != 0xffffffff) return size;
  size_t at = 0;
  while (at + 4 <= length) {
    uint16_t id = le16(extra + at);
    uint16_t data = le16(extra + at + 2);
    if (at + 4 + data > length) break;
    if (id == 0x0001 && data >= 8) return le64(extra + at + 4);
    at += 4 + data;
  }
  return size;
}

bool is_directory_name(std::string_view name) {
  return name.empty() || name.back() == '/' || name.back() == '\\';
}

// Walks the central directory from `start` to `end` through `reader`;
// returns the entries read.
uint64_t walk_central_directory(PieceReader& reader, int64_t start, int64_t end, uint64_t entries,
                                ReadResult* result) {
  int64_t at = start;
  uint64_t read = 0;
  while (read < entries) {
    if (end - at < static_cast<int64_t>(kCentralHeaderSize)) break;
    const uint8_t* header = reader.read(at, kCentralHeaderSize);
    if (header == nullptr || !signature_at(header, 1, 2)) break;
    size_t name_length = le16(header + 28);
    size_t extra_length = le16(header + 30);
    size_t comment_length = le16(header + 32);
    size_t whole = kCentralHeaderSize + name_length + extra_length + comment_length;
    if (end - at < static_cast<int64_t>(whole)) break;
    header = reader.read(at, whole);
    if (header == nullptr) break;
    std::string_view name(reinterpret_cast<const char*>(header + kCentralHeaderSize), name_length);
    uint32_t attributes = le32(header + 38);
    bool unix_directory = header[5] == kUnixHost && ((attributes >> 16) & 0170000) == 0040000;
    if (is_directory_name(name) || unix_directory) {
      ++result->skipped_entries;
    } else {
      uint64_t size =
          zip64_size(header + kCentralHeaderSize + name_length, extra_length, le32(header + 24));
      ContentsRecord member = make_member(name, size);
      set_dos_time(le16(header + 14), le16(header + 12), &member);
      member.crc = le32(header + 16);
      result->members.push_back(member);
    }
    at += static_cast<int64_t>(whole);
    ++read;
  }
  return read;
}

// The members as the local headers give them, from the start of the file,
// for an archive without a usable central directory. Stops at the first
// header that cannot be read, and before a member whose size its local
// header does not give.
ReadResult walk_local_headers(ByteSource& source) {
  ReadResult result;
  result.crc_kind = CrcKind::kCrc32;
  int64_t at = 0;
  uint8_t header[kLocalHeaderSize];
  // A split archive's first part opens with a marker before the first
  // header; a self-extracting one with its program.
  if (read_exactly(source, 0, header, 8) &&
      (signature_at(header, 7, 8) || signature_at(header, '0', '0')) &&
      signature_at(header + 4, 3, 4)) {
    at = 4;
  } else if (int64_t after_stub = find_zip_after_stub(source); after_stub > 0) {
    at = after_stub;
  }
  uint64_t headers = 0;
  std::vector<uint8_t> name_and_extra;
  while (at < source.size()) {
    if (!read_exactly(source, at, header, sizeof header) || !signature_at(header, 3, 4)) break;
    uint16_t flags = le16(header + 6);
    uint64_t packed = le32(header + 18);
    uint64_t size = le32(header + 22);
    size_t name_length = le16(header + 26);
    size_t extra_length = le16(header + 28);
    name_and_extra.resize(name_length + extra_length);
    if (!read_exactly(source, at + kLocalHeaderSize, name_and_extra.data(),
                      name_and_extra.size())) {
      break;
    }
    std::string_view name(reinterpret_cast<const char*>(name_and_extra.data()), name_length);
    const uint8_t* extra = name_and_extra.data() + name_length;
    bool sizes_follow = (flags & kDataDescriptorFlag) != 0;
    if (sizes_follow && packed == 0 && !is_directory_name(name)) break;
    if (packed == 0xffffffff) {
      // The ZIP64 extra field holds the uncompressed size, then the packed.
      for (size_t i = 0; i + 4 <= extra_length;) {
        uint16_t data = le16(extra + i + 2);
        if (i + 4 + data > extra_length) break;
        if (le16(extra + i) == 0x0001 && data >= 16) packed = le64(extra + i + 12);
        i += 4 + data;
      }
    }
    ++headers;
    if (is_directory_name(name)) {
      ++result.skipped_entries;
    } else {
      ContentsRecord member = make_member(name, zip64_size(extra, extra_length, size));
      set_dos_time(le16(header + 12), le16(header + 10), &member);
      member.crc = le32(header + 14);
      result.members.push_back(member);
    }
    // A ZIP64 packed size may be any 64-bit number: one beyond the file
    // ends the walk before the sum can wrap around.
    if (packed >= static_cast<uint64_t>(source.size())) break;
    uint64_t next = static_cast<uint64_t>(at) + kLocalHeaderSize + name_and_extra.size() + packed;
    if (next >= static_cast<uint64_t>(source.size())) break;
    at = static_cast<int64_t>(next);
    if (sizes_follow) {
      uint8_t descriptor[4];
      if (!read_exactly(source, at, descriptor, sizeof descriptor)) break;
      at += signature_at(descriptor, 7, 8) ? 16 : 12;
    }
  }
  result.status = headers == 0 ? ReadStatus::kUnreadable : ReadStatus::kDamaged;
  if (result.status == ReadStatus::kUnreadable) result.members.clear();
  return result;
}

}  // namespace

bool looks_like_zip(const uint8_t* head, size_t count) {
  if (count < 4 || head[0] != 'P' || head[1] != 'K') return false;
  return signature_at(head, 3, 4) || signature_at(head, 5, 6) ||
         (count >= 8 && (signature_at(head, 7, 8) || signature_at(head, '0', '0')) &&
          signature_at(head + 4, 3, 4));
}

ReadResult read_zip(ByteSource& source) {
  int64_t file_size = source.size();
  size_t tail_size = static_cast<size_t>(std::min<int64_t>(file_size, kTailSize));
  int64_t tail_start = file_size - static_cast<int64_t>(tail_size);
  std::vector<uint8_t> tail(tail_size);
  CentralDirectory directory;
  if (!read_exactly(source, tail_start, tail.data(), tail.size()) ||
      !find_end_record(tail, tail_start, file_size, &directory)) {
    return walk_local_headers(source);
  }
  read_zip64_end_record(source, &directory);

  // Where the central directory starts: at its stated offset, or where its
  // size puts it before the end record when something precedes the archive.
  int64_t start = -1;
  uint8_t signature[4];
  if (directory.offset < static_cast<uint64_t>(directory.end) &&
      read_exactly(source, static_cast<int64_t>(directory.offset), signature, 4) &&
      signature_at(signature, 1, 2)) {
    start = static_cast<int64_t>(directory.offset);
  } else if (directory.size <= static_cast<uint64_t>(directory.end)) {
    start = directory.end - static_cast<int64_t>(directory.size);
  }
  if (directory.entries == 0 && start == directory.end) {
    ReadResult empty;
    empty.status = ReadStatus::kComplete;
    return empty;
  }
  if (start < 0) return walk_local_headers(source);

  // The directory is read in pieces from the tail already read, or from
  // where it starts: its stated size bounds nothing but the walk.
  PieceReader reader(source, kDirectoryPiece);
  reader.adopt(std::move(tail), tail_start);
  ReadResult result;
  result.crc_kind = CrcKind::kCrc32;
  uint64_t read = walk_central_directory(reader, start, directory.end, directory.entries, &result);
  if (read == directory.entries) {
    result.status = ReadStatus::kComplete;
  } else if (read == 0) {
    return walk_local_headers(source);
  } else {
    result.status = ReadStatus::kDamaged;
  }
  return result;
}

int64_t find_zip_after_stub(ByteSource& source) {
  if (!opens_with_dos_program(source)) return -1;
  return find_header_after_stub(source, 2,
                                [](ByteSource&, int64_t, const uint8_t* bytes, size_t count) {
                                  return count >= kLocalHeaderSize && signature_at(bytes, 3, 4);
                                });
}

}  // namespace dupsift::builtin
