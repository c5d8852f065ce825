// libarchive reads the archive through callbacks over the byte source, in
// blocks of 64 KiB, seeking where its format needs it (7Z, RAR 5, CAB) and
// skipping member data without decompressing it wherever the format allows.
//
// Every header call must move forward: a call that fails, or whose header
// lies no further into the archive than the one before, ends the archive as
// damaged. The number of entries is capped at the file's size (every entry
// of every format takes at least a byte), so that no archive loops.
//
// RAR headers before RAR 5 hold an MS-DOS date and time. libarchive turns
// them into universal time through the local time zone; to keep them exactly
// as stored (also where they are no valid date), those fields are read from
// the header itself, and so is the member's CRC-32, which libarchive does
// not give for any format. A RAR 5 file header records its data's CRC-32
// in plain bytes, checked by the header's own CRC-32: it is read from there
// as well, which costs no decompression. A 7Z archive records the CRC-32 of
// each member in its compressed header, which libarchive does not show
// either: the members' data are read through and their CRC-32 computed,
// which is the one recorded. The CRCs of a 7Z or RAR 5 archive are kept only
// when every member has one. The members of CAB and TAR archives keep none.
//
// Names stored in Unicode (7Z, RAR 5) are converted to the locale's
// character set, which in the C locale holds ASCII only: the read runs in
// a UTF-8 locale of its own thread, so that such names arrive as UTF-8.
// Names stored as bytes (TAR, RAR before 5) arrive as they are stored.
//
// LZH is not read here: libarchive gives up on the whole archive at a name
// that does not convert to the locale's character set, as a code page 437
// name does not (lzh_reader reads them byte for byte).
#include "listing/builtin/libarchive_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace dupsift::builtin {
namespace {

constexpr size_t kBlockSize = 64 * 1024;

struct Reading {
  ByteSource* source;
  int64_t position = 0;
  std::vector<uint8_t> block = std::vector<uint8_t>(kBlockSize);
};

la_ssize_t read_block(struct archive*, void* data, const void** buffer) {
  Reading* reading = static_cast<Reading*>(data);
  size_t count = reading->source->read_at(reading->position, reading->block.data(), kBlockSize);
  reading->position += static_cast<int64_t>(count);
  *buffer = reading->block.data();
  return static_cast<la_ssize_t>(count);
}

la_int64_t skip_bytes(struct archive*, void* data, la_int64_t request) {
  Reading* reading = static_cast<Reading*>(data);
  int64_t left = reading->source->size() - reading->position;
  int64_t skipped = request < 0 ? 0 : (request < left ? request : left);
  reading->position += skipped;
  return skipped;
}

la_int64_t seek_to(struct archive*, void* data, la_int64_t offset, int whence) {
  Reading* reading = static_cast<Reading*>(data);
  int64_t base = whence == SEEK_SET   ? 0
                 : whence == SEEK_CUR ? reading->position
                                      : reading->source->size();
  int64_t target = base + offset;
  if (target < 0 || target > reading->source->size()) return ARCHIVE_FATAL;
  reading->position = target;
  return target;
}

// Makes the calling thread use a UTF-8 character set until destroyed; does
// nothing where the C library has no such locale.
class Utf8Names {
 public:
  Utf8Names() : utf8_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {
    if (utf8_ != static_cast<locale_t>(0)) saved_ = uselocale(utf8_);
  }
  ~Utf8Names() {
    if (saved_ != static_cast<locale_t>(0)) uselocale(saved_);
    if (utf8_ != static_cast<locale_t>(0)) freelocale(utf8_);
  }
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;

 private:
  locale_t utf8_;
  locale_t saved_ = static_cast<locale_t>(0);
};

struct ArchiveDeleter {
  void operator()(struct archive* a) const { archive_read_free(a); }
};

bool has_mark(const uint8_t* head, size_t count, size_t at, const char* mark, size_t length) {
  return count >= at + length && std::memcmp(head + at, mark, length) == 0;
}

// The CRC-32, DOS date and time of the RAR 1.5 to 4 file header at
// `position` or, for the first entry, whose position libarchive gives as
// that of the blocks before it (the archive header, a comment), after those
// blocks; false for any other header.
bool stored_rar_fields(ByteSource& source, int64_t position, uint32_t* crc, uint16_t* date,
                       uint16_t* time) {
  constexpr uint8_t kFileBlock = 0x74;
  constexpr uint16_t kLongBlock = 0x8000;  // a 32-bit data size follows the header
  constexpr int kBlocksBefore = 8;
  uint8_t header[24];
  for (int block = 0; block < kBlocksBefore && position >= 0; ++block) {
    if (source.read_at(position, header, sizeof header) != sizeof header) return false;
    if (header[2] == kFileBlock) {
      *crc = le32(header + 16);
      *time = le16(header + 20);
      *date = le16(header + 22);
      return true;
    }
    uint16_t size = le16(header + 5);
    if (size < 7) return false;
    position += size;
    if ((le16(header + 3) & kLongBlock) != 0) position += le32(header + 7);
  }
  return false;
}

// The variable-length integer of a RAR 5 header at `*at` (7 bits a byte,
// low bits first, the high bit set on all bytes but the last), moving `*at`
// past it; false where it runs past `end` or beyond 64 bits.
bool read_vint(const uint8_t* bytes, size_t end, size_t* at, uint64_t* value) {
  *value = 0;
  for (int shift = 0; shift < 64 && *at < end; shift += 7) {
    uint8_t byte = bytes[(*at)++];
    *value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return true;
  }
  return false;
}

// The data CRC-32 that the RAR 5 file header at `position` records or, for
// the first entry, whose position libarchive gives as that of the signature,
// after the signature and the headers before it (the main header, a
// comment); false where the header records none (a file split across
// volumes, or whose data are encrypted, has none that its data give) or its
// own CRC-32 does not match.
bool stored_rar5_crc(ByteSource& source, int64_t position, uint32_t* crc) {
  constexpr char kSignature[] = "Rar!\x1a\x07\x01\x00";
  constexpr size_t kSignatureSize = sizeof kSignature - 1;
  constexpr int kBlocksBefore = 8;
  constexpr uint64_t kLongestHeader = 2 * 1024 * 1024;  // as libarchive reads them
  constexpr uint64_t kFileHeader = 2;
  constexpr uint64_t kExtraArea = 0x0001;
  constexpr uint64_t kDataArea = 0x0002;
  constexpr uint64_t kContinuedInNextVolume = 0x0010;
  constexpr uint64_t kUnixTime = 0x0002;
  constexpr uint64_t kDataCrc = 0x0004;
  constexpr uint64_t kEncryptionRecord = 0x01;
  uint8_t signature[kSignatureSize];
  if (source.read_at(position, signature, kSignatureSize) == kSignatureSize &&
      std::memcmp(signature, kSignature, kSignatureSize) == 0) {
    position += kSignatureSize;
  }
  std::vector<uint8_t> header;
  for (int block = 0; block < kBlocksBefore; ++block) {
    // The header's CRC-32 and its size (at most 3 bytes below 2 MiB).
    uint8_t start[7];
    size_t count = source.read_at(position, start, sizeof start);
    size_t at = 4;
    uint64_t size = 0;
    if (count <= at || !read_vint(start, count, &at, &size) || size == 0 || size > kLongestHeader ||
        static_cast<int64_t>(at + size) > source.size() - position) {
      return false;
    }
    // From the size field to the end of the extra area, which the CRC covers.
    header.resize(at - 4 + size);
    if (source.read_at(position + 4, header.data(), header.size()) != header.size()) return false;
    at -= 4;
    const size_t end = header.size();
    uint64_t type = 0;
    uint64_t flags = 0;
    uint64_t extra_size = 0;
    uint64_t data_size = 0;
    if (!read_vint(header.data(), end, &at, &type) || !read_vint(header.data(), end, &at, &flags) ||
        ((flags & kExtraArea) != 0 && !read_vint(header.data(), end, &at, &extra_size)) ||
        ((flags & kDataArea) != 0 && !read_vint(header.data(), end, &at, &data_size))) {
      return false;
    }
    if (type != kFileHeader) {
      if (data_size > static_cast<uint64_t>(source.size())) return false;
      position += static_cast<int64_t>(4 + header.size() + data_size);
      continue;
    }
    uint64_t file_flags = 0;
    uint64_t unpacked_size = 0;
    uint64_t attributes = 0;
    if (crc32(header.data(), header.size()) != le32(start) ||
        (flags & kContinuedInNextVolume) != 0 || extra_size > end - at ||
        !read_vint(header.data(), end, &at, &file_flags) || (file_flags & kDataCrc) == 0 ||
        !read_vint(header.data(), end, &at, &unpacked_size) ||
        !read_vint(header.data(), end, &at, &attributes)) {
      return false;
    }
    if ((file_flags & kUnixTime) != 0) at += 4;
    if (at + 4 > end - extra_size) return false;
    uint32_t recorded = le32(header.data() + at);
    // The extra area's records: a size (of what follows it), a type, data.
    for (size_t record = end - extra_size; record < end;) {
      uint64_t record_size = 0;
      uint64_t record_type = 0;
      if (!read_vint(header.data(), end, &record, &record_size) || record_size > end - record) {
        return false;
      }
      size_t next = record + record_size;
      if (!read_vint(header.data(), next, &record, &record_type)) return false;
      if (record_type == kEncryptionRecord) return false;
      record = next;
    }
    *crc = recorded;
    return true;
  }
  return false;
}

// The CRC-32 (as ZIP and 7Z record it) of the current entry's data; false
// when its data cannot be read (encrypted, damaged) or would take more than
// *budget bytes, which it is lowered by.
bool data_crc32(struct archive* a, int64_t* budget, uint32_t* crc) {
  uint32_t c = 0;
  for (;;) {
    const void* buffer = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int status = archive_read_data_block(a, &buffer, &size, &offset);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK || static_cast<int64_t>(size) > *budget) return false;
    *budget -= static_cast<int64_t>(size);
    c = crc32(static_cast<const uint8_t*>(buffer), size, c);
  }
  *crc = c;
  return true;
}

}  // namespace

bool looks_like_libarchive_format(const uint8_t* head, size_t count) {
  return has_mark(head, count, 0, "Rar!\x1a\x07", 6) ||
         has_mark(head, count, 0, "7z\xbc\xaf\x27\x1c", 6) || has_mark(head, count, 0, "MSCF", 4) ||
         has_mark(head, count, 0, "\x1f\x8b", 2) || has_mark(head, count, 257, "ustar", 5);
}

ReadResult read_with_libarchive(ByteSource& source) {
  ReadResult result;
  Utf8Names utf8_names;
  std::unique_ptr<struct archive, ArchiveDeleter> owner(archive_read_new());
  struct archive* a = owner.get();
  if (a == nullptr) {
    result.status = ReadStatus::kUnreadable;
    return result;
  }
  archive_read_support_format_rar(a);
  archive_read_support_format_rar5(a);
  archive_read_support_format_7zip(a);
  archive_read_support_format_cab(a);
  archive_read_support_format_tar(a);
  archive_read_support_filter_gzip(a);

  Reading reading{&source};
  archive_read_set_callback_data(a, &reading);
  archive_read_set_read_callback(a, read_block);
  archive_read_set_skip_callback(a, skip_bytes);
  archive_read_set_seek_callback(a, seek_to);
  if (archive_read_open1(a) != ARCHIVE_OK) {
    result.status = archive_format(a) == 0 ? ReadStatus::kNotRead : ReadStatus::kUnreadable;
    return result;
  }

  int64_t entries = 0;
  int64_t last_position = -1;
  // The CRCs of RAR and 7Z archives count only when every member has its
  // own: a member without one would not match its copy elsewhere.
  bool crc_per_member = false;
  bool every_crc = true;
  // A 7Z's data are read for their CRCs up to 256 times the archive's size
  // (at least 64 MiB): an archive that unpacks to more, as a decompression
  // bomb does, keeps no CRCs rather than taking the run's time.
  int64_t crc_budget = std::max<int64_t>(int64_t{64} << 20, 256 * source.size());
  result.status = ReadStatus::kDamaged;
  for (;;) {
    struct archive_entry* entry = nullptr;
    int status = archive_read_next_header(a, &entry);
    if (status == ARCHIVE_EOF) {
      result.status = ReadStatus::kComplete;
      break;
    }
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
      if (entries == 0) {
        result.status = archive_format(a) == 0 ? ReadStatus::kNotRead : ReadStatus::kUnreadable;
      }
      break;
    }
    // 7Z keeps every header in one table at the end: its entries share one
    // position, and only the cap bounds them.
    int64_t position = archive_read_header_position(a);
    int format = archive_format(a) & ARCHIVE_FORMAT_BASE_MASK;
    if ((format != ARCHIVE_FORMAT_7ZIP && position <= last_position) || entries >= source.size()) {
      break;
    }
    last_position = position;
    ++entries;

    const char* path = archive_entry_pathname(entry);
    if (path == nullptr) path = archive_entry_pathname_utf8(entry);
    std::string_view name = path == nullptr ? std::string_view() : std::string_view(path);
    if (archive_entry_filetype(entry) == AE_IFDIR || name.empty() || name.back() == '/' ||
        name.back() == '\\') {
      ++result.skipped_entries;
      continue;
    }
    la_int64_t size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
    ContentsRecord member = make_member(name, size < 0 ? 0 : static_cast<uint64_t>(size));
    uint16_t date = 0;
    uint16_t time = 0;
    uint32_t crc = 0;
    // Positions are those of the file only where no filter lies between.
    const bool unfiltered = archive_filter_count(a) <= 1;
    if (format == ARCHIVE_FORMAT_RAR) crc_per_member = true;
    if (format == ARCHIVE_FORMAT_RAR && unfiltered &&
        stored_rar_fields(source, position, &crc, &date, &time)) {
      set_dos_time(date, time, &member);
      member.crc = crc;
    } else if (format == ARCHIVE_FORMAT_RAR) {
      every_crc = false;
      if (archive_entry_mtime_is_set(entry))
        set_universal_time(archive_entry_mtime(entry), &member);
    } else if (archive_entry_mtime_is_set(entry)) {
      set_universal_time(archive_entry_mtime(entry), &member);
    }
    if (format == ARCHIVE_FORMAT_RAR_V5) {
      crc_per_member = true;
      every_crc = every_crc && unfiltered && stored_rar5_crc(source, position, &crc);
      member.crc = crc;
    } else if (format == ARCHIVE_FORMAT_7ZIP) {
      crc_per_member = true;
      every_crc = every_crc && data_crc32(a, &crc_budget, &crc);
      member.crc = crc;
    }
    result.members.push_back(member);
  }
  if (crc_per_member && every_crc && !result.members.empty()) {
    result.crc_kind = CrcKind::kCrc32;
  } else if (crc_per_member) {
    for (ContentsRecord& member : result.members) member.crc = 0;
  }
  if (result.status == ReadStatus::kUnreadable || result.status == ReadStatus::kNotRead) {
    result.members.clear();
  }
  return result;
}

}  // namespace dupsift::builtin
