// The three formats keep their members in 254-byte blocks, the data part of
// a Commodore disk sector.
//
// C64 ARC: a chain of members, each a header and its packed data, the next
// member at the next block after the blocks the header counts. A header is
// the version (1 or 2), the method (0 to 5; version 1 knows 0 to 2 only), a
// checksum, the original size (three bytes), the blocks, the file type
// (S, P, U or R), the name's length (at most 16) and the name; version 2
// adds three bytes. The chain ends where no header follows: at the end of
// the file or in the padding (zero, 0x1A or blank bytes) that transfers
// added. Method 5 (one-pass crunch) records the size after the end code of
// its data instead. An SDA holds the archive after its BASIC loader, whose
// line number counts the loader's blocks (plus six); where it does not, the
// archive is looked for at the following block boundaries.
//
// Lynx: a directory in text, after an optional BASIC loader: the blocks the
// directory takes, a signature holding "LYNX", the number of files, then for
// each file its name (ended by a CR), its blocks, its type letter, for a
// relative file its record length, and the length of its last block. The
// files follow the directory, each in whole blocks; a relative file's side
// sectors are counted in its blocks and stored before its data.
//
// Arkive: a count byte, then a 29-byte entry per file (type, last block
// length, the 16-byte name, record length, side-sector fields and blocks),
// the files from the next block boundary on.
#include "listing/builtin/commodore_reader.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace dupsift::builtin {
namespace {

constexpr int64_t kBlockSize = 254;
constexpr uint8_t kShiftedBlank = 0xa0;
// The longest Commodore file name.
constexpr size_t kNameSize = 16;

// The size of a file of `blocks` blocks whose last block ends at index
// `last` (1 to 255) of its sector, as the disk drive counts it.
int64_t size_from_blocks(int64_t blocks, int64_t last) { return blocks * kBlockSize + last - 255; }

// The side sectors a relative file of `blocks` blocks (side sectors
// included) needs: one for each 120 data blocks.
int64_t side_sectors(int64_t blocks) { return (blocks + 119) / 121; }

bool is_fill(uint8_t b) { return b == 0 || b == 0x1a || b == ' '; }

// True when the bytes from `at` to the end of the file are what transfers
// add after an archive: fill bytes, or less than a block that opens with one
// (the rest of the sender's buffer).
bool only_padding_left(ByteSource& source, int64_t at) {
  uint8_t chunk[4096];
  if (source.size() - at < kBlockSize) {
    return at >= source.size() || (source.read_at(at, chunk, 1) == 1 && is_fill(chunk[0]));
  }
  while (at < source.size()) {
    size_t count = source.read_at(at, chunk, sizeof chunk);
    if (count == 0 || !std::all_of(chunk, chunk + count, is_fill)) return false;
    at += static_cast<int64_t>(count);
  }
  return true;
}

// ---- C64 ARC ----

constexpr size_t kArcFixedSize = 11;
constexpr uint8_t kOnePassCrunch = 5;
// How far after an SDA loader that does not give its length the archive is
// looked for, in blocks.
constexpr int64_t kLongestLoader = 64;

struct ArcHeader {
  uint8_t mode = 0;
  uint32_t size = 0;
  int64_t blocks = 0;
  size_t header_size = 0;
  std::string name;
};

// Reads the member header at `at`; false where none is.
bool read_arc_header(ByteSource& source, int64_t at, ArcHeader* header) {
  uint8_t bytes[kArcFixedSize + kNameSize + 3];
  size_t count = source.read_at(at, bytes, sizeof bytes);
  if (count < kArcFixedSize) return false;
  uint8_t version = bytes[0];
  uint8_t mode = bytes[1];
  size_t name_length = bytes[10];
  if (version != 1 && version != 2) return false;
  if (mode > (version == 1 ? 2 : 5)) return false;
  if (std::strchr("SPUR", bytes[9]) == nullptr || bytes[9] == 0) return false;
  if (name_length == 0 || name_length > kNameSize) return false;
  size_t header_size = kArcFixedSize + name_length + (version == 2 ? 3 : 0);
  if (count < header_size) return false;
  int64_t blocks = le16(bytes + 7);
  if (blocks == 0) return false;  // the header itself takes a block
  header->mode = mode;
  header->size = static_cast<uint32_t>(bytes[4] | (bytes[5] << 8) | (bytes[6] << 16));
  header->blocks = blocks;
  header->header_size = header_size;
  header->name.assign(reinterpret_cast<const char*>(bytes + kArcFixedSize), name_length);
  return true;
}

// Bits of a member's data, the first bit of each byte its lowest.
class BitReader {
 public:
  BitReader(ByteSource& source, int64_t from, int64_t end)
      : source_(source), at_(from), end_(end) {}

  // The next `count` bits, the first of them the highest; false at the end.
  bool read(int count, uint32_t* value) {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i) {
      if (left_ == 0) {
        if (next_ == filled_ && !fill()) return false;
        byte_ = buffer_[next_++];
        left_ = 8;
      }
      v = (v << 1) | (byte_ & 1u);
      byte_ >>= 1;
      --left_;
    }
    *value = v;
    return true;
  }

 private:
  bool fill() {
    if (at_ >= end_) return false;
    size_t want = static_cast<size_t>(std::min<int64_t>(sizeof buffer_, end_ - at_));
    filled_ = source_.read_at(at_, buffer_, want);
    next_ = 0;
    at_ += static_cast<int64_t>(filled_);
    return filled_ > 0;
  }

  ByteSource& source_;
  int64_t at_;
  int64_t end_;
  uint8_t buffer_[512];
  size_t filled_ = 0;
  size_t next_ = 0;
  unsigned byte_ = 0;
  int left_ = 0;
};

// The size a one-pass crunched member records after its end code: the
// codes are 9 bits wide at first and one bit wider after 254, 512 and 1024
// more codes, up to 12.
std::optional<uint32_t> one_pass_crunched_size(ByteSource& source, int64_t from, int64_t end) {
  constexpr uint32_t kEndCode = 256;
  BitReader bits(source, from, end);
  int width = 9;
  int64_t step = 256;
  int64_t until_wider = 254;
  for (;;) {
    uint32_t code;
    if (!bits.read(width, &code)) return std::nullopt;
    if (code == kEndCode) break;
    if (width < 12 && --until_wider == 0) {
      step *= 2;
      ++width;
      until_wider = step;
    }
  }
  uint32_t checksum;
  uint32_t size;
  if (!bits.read(16, &checksum) || !bits.read(24, &size)) return std::nullopt;
  return size;
}

// Where the first member header lies: at the start, or after an SDA's
// loader (a BASIC line whose SYS token follows the line number).
std::optional<int64_t> c64_arc_start(ByteSource& source) {
  uint8_t head[9];
  size_t count = source.read_at(0, head, sizeof head);
  ArcHeader header;
  if (count >= 1 && head[0] == 2) {
    if (read_arc_header(source, 0, &header)) return 0;
    return std::nullopt;
  }
  if (count < 1 || head[0] != 1) return std::nullopt;
  if (count < sizeof head || head[6] != 0x9e) {
    if (read_arc_header(source, 0, &header)) return 0;
    return std::nullopt;
  }
  int64_t line = le16(head + 4);
  if (line > 6) {
    int64_t at = (line - 6) * kBlockSize;
    // The C128 loader of one version is a byte shorter.
    if (line == 15 && head[8] == '7') --at;
    if (read_arc_header(source, at, &header)) return at;
  }
  for (int64_t blocks = 1; blocks <= kLongestLoader; ++blocks) {
    if (read_arc_header(source, blocks * kBlockSize, &header)) return blocks * kBlockSize;
  }
  return std::nullopt;
}

// ---- Lynx ----

// How far into the file the BASIC loader may end.
constexpr size_t kLongestLynxLoader = 1024;
// The longest signature line taken.
constexpr int kLongestSignature = 64;

// The directory text, read byte by byte in buffered pieces.
class TextCursor {
 public:
  TextCursor(ByteSource& source, int64_t at) : source_(source), at_(at) {}

  int64_t position() const { return at_; }
  // The next byte, or -1 at the end of the file.
  int peek() {
    if (next_ == filled_) {
      filled_ = source_.read_at(at_, buffer_, sizeof buffer_);
      next_ = 0;
      if (filled_ == 0) return -1;
    }
    return buffer_[next_];
  }
  int get() {
    int c = peek();
    if (c >= 0) {
      ++next_;
      ++at_;
    }
    return c;
  }
  void skip_white() {
    for (int c = peek(); c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\v' || c == '\f';
         c = peek()) {
      get();
    }
  }
  // Up to `most` blanks or CRs.
  void skip_separators(int most) {
    for (int i = 0; i < most && (peek() == ' ' || peek() == '\r'); ++i) get();
  }
  // A decimal number after white space; false where no digit follows or
  // it is beyond what any field holds.
  bool number(int64_t* value) {
    skip_white();
    int64_t v = 0;
    int digits = 0;
    while (peek() >= '0' && peek() <= '9') {
      v = v * 10 + (get() - '0');
      if (++digits > 9) return false;
    }
    if (digits == 0) return false;
    *value = v;
    return true;
  }

 private:
  ByteSource& source_;
  int64_t at_;
  uint8_t buffer_[512];
  size_t filled_ = 0;
  size_t next_ = 0;
};

struct LynxStart {
  int64_t directory_blocks = 0;
  int64_t files = 0;
  int64_t entries_at = 0;
};

// Reads the signature line and the file count at `at`.
std::optional<LynxStart> lynx_start_at(ByteSource& source, int64_t at) {
  TextCursor text(source, at);
  LynxStart start;
  if (!text.number(&start.directory_blocks) || start.directory_blocks == 0) return std::nullopt;
  text.skip_white();
  std::string signature;
  while (text.peek() >= 0 && text.peek() != '\r' &&
         static_cast<int>(signature.size()) < kLongestSignature) {
    signature.push_back(static_cast<char>(text.get()));
  }
  if (signature.find("LYNX") == std::string::npos || text.peek() != '\r') return std::nullopt;
  if (!text.number(&start.files) || start.files == 0) return std::nullopt;
  text.skip_separators(2);
  start.entries_at = text.position();
  return start;
}

// The directory's start: after the BASIC loader, which ends with the end
// of its program (three zero bytes) and a CR, or at the start of the file.
std::optional<LynxStart> lynx_start(ByteSource& source) {
  uint8_t head[kLongestLynxLoader];
  size_t count = source.read_at(0, head, sizeof head);
  static const uint8_t kLoaderEnd[] = {0, 0, 0, '\r'};
  const uint8_t* end = std::search(head, head + count, kLoaderEnd, kLoaderEnd + 4);
  if (end != head + count) {
    if (std::optional<LynxStart> start = lynx_start_at(source, end - head + 4)) return start;
  }
  return lynx_start_at(source, 0);
}

// A file of a Lynx directory: its name, its size, and the blocks its side
// sectors (stored first) and its data take.
struct LynxFile {
  std::string name;
  int64_t size = 0;
  int64_t side_blocks = 0;
  int64_t data_blocks = 0;
};

// Reads the directory entry at the cursor; false where it is cut short or
// makes no sense. Only the last file may leave its last block's length out.
bool read_lynx_entry(TextCursor& text, bool last_file, LynxFile* file) {
  file->name.clear();
  for (int c = text.get(); c != '\r'; c = text.get()) {
    if (c < 0 || file->name.size() == kNameSize) return false;
    file->name.push_back(static_cast<char>(c));
  }
  int64_t blocks;
  if (!text.number(&blocks)) return false;
  text.skip_white();
  int type = text.get();
  text.skip_white();
  if (type < 0) return false;
  file->side_blocks = 0;
  if (type == 'R') {
    int64_t record_length;
    if (blocks == 0 || !text.number(&record_length)) return false;
    text.skip_separators(2);
    file->side_blocks = side_sectors(blocks);
  }
  int64_t last;
  bool length_given = text.number(&last);
  if (length_given) {
    if (type == 'R') {
      text.skip_white();
    } else {
      text.skip_separators(2);
    }
  } else if (last_file) {
    last = 255;  // the whole last block
  } else {
    return false;
  }
  file->data_blocks = blocks - file->side_blocks;
  // A file ends somewhere in its last block; a file of no blocks is empty.
  if (file->data_blocks == 0) {
    file->size = 0;
    return last == 0 || !length_given;
  }
  if (last < 2 || last > 255) return false;
  file->size = size_from_blocks(file->data_blocks, last);
  return true;
}

// ---- Arkive ----

constexpr size_t kArkiveEntrySize = 29;
// A directory entry's type byte: the file was closed, and its type (0 DEL,
// 1 SEQ, 2 PRG, 3 USR, 4 REL) in the lowest bits.
constexpr uint8_t kClosedFile = 0x80;
constexpr uint8_t kFileTypeBits = 0x07;
constexpr uint8_t kRelativeFile = 4;

struct ArkiveEntry {
  std::string name;
  int64_t size = 0;
  int64_t data_blocks = 0;  // the blocks its data and side sectors take
};

// Parses an Arkive entry; false where it makes no sense.
bool parse_arkive_entry(const uint8_t* e, ArkiveEntry* entry) {
  uint8_t type = e[0];
  int64_t last = e[1];
  int64_t blocks = le16(e + 27);
  if ((type & kClosedFile) == 0 || (type & kFileTypeBits) > kRelativeFile) return false;
  // An empty file takes a block whose last byte is at index 1.
  if (blocks == 0 || last == 0) return false;
  // A name is at least one character, padded with shifted blanks.
  const uint8_t* name = e + 2;
  const uint8_t* padding = std::find(name, name + kNameSize, kShiftedBlank);
  if (padding == name) return false;
  if (!std::all_of(padding, name + kNameSize, [](uint8_t b) { return b == kShiftedBlank; }))
    return false;
  entry->name.assign(reinterpret_cast<const char*>(name), static_cast<size_t>(padding - name));
  entry->size = size_from_blocks(blocks, last);
  entry->data_blocks = blocks;
  if ((type & kFileTypeBits) == kRelativeFile) {
    int64_t sides = side_sectors(blocks);
    if (e[25] != sides || blocks <= sides) return false;
    entry->size = size_from_blocks(blocks - sides, last);
    // Only the last side sector is stored.
    entry->data_blocks = blocks - sides + 1;
  }
  return true;
}

// The directory of an Arkive archive: every entry, or nothing where one
// is cut short or makes no sense.
std::optional<std::vector<ArkiveEntry>> arkive_directory(ByteSource& source) {
  uint8_t count = 0;
  if (source.read_at(0, &count, 1) != 1 || count == 0) return std::nullopt;
  std::vector<uint8_t> bytes(count * kArkiveEntrySize);
  if (source.read_at(1, bytes.data(), bytes.size()) != bytes.size()) return std::nullopt;
  std::vector<ArkiveEntry> entries(count);
  for (size_t i = 0; i < count; ++i) {
    if (!parse_arkive_entry(bytes.data() + i * kArkiveEntrySize, &entries[i])) return std::nullopt;
  }
  return entries;
}

int64_t arkive_data_start(size_t entries) {
  int64_t directory = 1 + static_cast<int64_t>(entries * kArkiveEntrySize);
  return (directory + kBlockSize - 1) / kBlockSize * kBlockSize;
}

}  // namespace

ContentsRecord petscii_member(std::string_view petscii_name, uint64_t size) {
  while (!petscii_name.empty() && static_cast<uint8_t>(petscii_name.back()) == kShiftedBlank) {
    petscii_name.remove_suffix(1);
  }
  ContentsRecord member;
  size_t length = std::min(petscii_name.size(), kMemberNameLength);
  for (size_t i = 0; i < length; ++i) {
    uint8_t c = static_cast<uint8_t>(petscii_name[i]);
    char shown = '_';
    if (c >= 0x41 && c <= 0x5a) {
      shown = static_cast<char>(c);
    } else if (c >= 0xc1 && c <= 0xda) {
      shown = static_cast<char>(c - 0xc1 + 'A');
    } else if (c >= 0x61 && c <= 0x7a) {
      shown = static_cast<char>(c - 0x61 + 'A');
    } else if (c >= 0x20 && c <= 0x5f) {
      shown = static_cast<char>(c);
    }
    member.name[i] = shown;
  }
  member.size = static_cast<int32_t>(std::min<uint64_t>(size, kLargestMemberSize));
  return member;
}

bool looks_like_c64_arc(ByteSource& source) { return c64_arc_start(source).has_value(); }

ReadResult read_c64_arc(ByteSource& source) {
  ReadResult result;
  std::optional<int64_t> start = c64_arc_start(source);
  if (!start) return result;
  int64_t at = *start;
  ArcHeader header;
  result.status = ReadStatus::kComplete;
  while (read_arc_header(source, at, &header)) {
    int64_t end = at + header.blocks * kBlockSize;
    uint64_t size = header.size;
    if (header.mode == kOnePassCrunch) {
      std::optional<uint32_t> recorded =
          one_pass_crunched_size(source, at + static_cast<int64_t>(header.header_size), end);
      if (!recorded) {
        result.status = ReadStatus::kDamaged;
        return result;
      }
      size = *recorded;
    }
    result.members.push_back(petscii_member(header.name, size));
    at = end;
    if (at - kBlockSize >= source.size()) {
      // Not even the member's last block begins in the file.
      result.status = ReadStatus::kDamaged;
      return result;
    }
  }
  if (!only_padding_left(source, at)) result.status = ReadStatus::kDamaged;
  return result;
}

bool looks_like_lynx(ByteSource& source) { return lynx_start(source).has_value(); }

ReadResult read_lynx(ByteSource& source) {
  ReadResult result;
  std::optional<LynxStart> start = lynx_start(source);
  if (!start) return result;
  const int64_t directory_end = start->directory_blocks * kBlockSize;
  int64_t data_at = directory_end;
  TextCursor text(source, start->entries_at);
  result.status = ReadStatus::kComplete;
  LynxFile file;
  for (int64_t i = 0; i < start->files; ++i) {
    if (text.position() >= directory_end || !read_lynx_entry(text, i + 1 == start->files, &file)) {
      result.status = result.members.empty() ? ReadStatus::kUnreadable : ReadStatus::kDamaged;
      break;
    }
    result.members.push_back(petscii_member(file.name, static_cast<uint64_t>(file.size)));
    data_at += file.side_blocks * kBlockSize;
    if (data_at + file.size > source.size()) {
      result.status = ReadStatus::kDamaged;
      break;
    }
    data_at += file.data_blocks * kBlockSize;
  }
  if (result.status == ReadStatus::kUnreadable) result.members.clear();
  return result;
}

bool looks_like_arkive(ByteSource& source) {
  std::optional<std::vector<ArkiveEntry>> entries = arkive_directory(source);
  return entries && arkive_data_start(entries->size()) < source.size();
}

ReadResult read_arkive(ByteSource& source) {
  ReadResult result;
  std::optional<std::vector<ArkiveEntry>> entries = arkive_directory(source);
  if (!entries || arkive_data_start(entries->size()) >= source.size()) return result;
  int64_t data_at = arkive_data_start(entries->size());
  result.status = ReadStatus::kComplete;
  for (const ArkiveEntry& entry : *entries) {
    result.members.push_back(petscii_member(entry.name, static_cast<uint64_t>(entry.size)));
    if (data_at + entry.size > source.size()) {
      result.status = ReadStatus::kDamaged;
      break;
    }
    data_at += entry.data_blocks * kBlockSize;
  }
  return result;
}

}  // namespace dupsift::builtin
