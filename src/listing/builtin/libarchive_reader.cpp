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
// not give for any format. A 7Z archive records the CRC-32 of each member
// in its compressed header, which libarchive does not show either: the
// members' data are read through and their CRC-32 computed, which is the
// one recorded. The members of RAR 5, CAB and TAR archives keep no CRC.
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
#include <array>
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

// The CRC-32, DOS date and time of the RAR file header at `position` or,
// for the first entry, whose position libarchive gives as that of the
// blocks before it (the archive header, a comment), after those blocks;
// false for any other header and before RAR 5.
bool stored_rar_fields(ByteSource& source, int format, int64_t position, uint32_t* crc,
                       uint16_t* date, uint16_t* time) {
  constexpr uint8_t kFileBlock = 0x74;
  constexpr uint16_t kLongBlock = 0x8000;  // a 32-bit data size follows the header
  constexpr int kBlocksBefore = 8;
  if (format != ARCHIVE_FORMAT_RAR) return false;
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

// The CRC-32 (as ZIP and 7Z record it) of the current entry's data; false
// when its data cannot be read (encrypted, damaged) or would take more than
// *budget bytes, which it is lowered by.
bool data_crc32(struct archive* a, int64_t* budget, uint32_t* crc) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < t.size(); ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (;;) {
    const void* buffer = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int status = archive_read_data_block(a, &buffer, &size, &offset);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK || static_cast<int64_t>(size) > *budget) return false;
    *budget -= static_cast<int64_t>(size);
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    for (size_t i = 0; i < size; ++i) c = table[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
  }
  *crc = ~c;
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
  bool seven_zip = false;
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
    if (format != ARCHIVE_FORMAT_7ZIP && archive_filter_count(a) <= 1 &&
        stored_rar_fields(source, format, position, &crc, &date, &time)) {
      set_dos_time(date, time, &member);
      member.crc = crc;
      result.crc_kind = CrcKind::kCrc32;
    } else if (archive_entry_mtime_is_set(entry)) {
      set_universal_time(archive_entry_mtime(entry), &member);
    }
    if (format == ARCHIVE_FORMAT_7ZIP) {
      seven_zip = true;
      uint32_t data_crc = 0;
      every_crc = every_crc && data_crc32(a, &crc_budget, &data_crc);
      member.crc = data_crc;
    }
    result.members.push_back(member);
  }
  // The CRCs of a 7Z archive count only when every member has its own.
  if (seven_zip && every_crc && !result.members.empty()) {
    result.crc_kind = CrcKind::kCrc32;
  } else if (seven_zip) {
    for (ContentsRecord& member : result.members) member.crc = 0;
  }
  if (result.status == ReadStatus::kUnreadable || result.status == ReadStatus::kNotRead) {
    result.members.clear();
  }
  return result;
}

}  // namespace dupsift::builtin
