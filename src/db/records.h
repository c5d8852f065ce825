// The fixed-size records of the four database files.
//
// All four files are plain sequences of records with no header, trailer or
// padding. Integers are little-endian, int16 and int32 two's-complement.
// A text field holds its text, a zero terminator, and zero bytes after it.
//
// DirectoryRecord (.dir, 164 bytes):
//   0   char[80]  filesbbs_path
//   80  char[80]  directory
//   160 int32     record_position
//
// ArchiveRecord (.arc, 52 bytes):
//   0   char[21]  name
//   21  int32     size
//   25  int16     year
//   27  int16     month
//   29  int16     day
//   31  int16     hour
//   33  int16     minute
//   35  int16     second
//   37  int16     member_count
//   39  int32     directory_position
//   43  int32     contents_position
//   47  int32     record_position
//   51  uint8     flags (bit 0 deleted, bit 1 grouped, bit 2 damaged,
//                 bits 3-4 the kind of the members' CRCs: 0 none,
//                 1 CRC-32, 2 CRC-16)
//
// ContentsRecord (.con, 41 bytes):
//   0   uint32    crc (the member's CRC as its archive records it, of the
//                 kind its archive record names; 0 where unknown)
//   4   char[21]  name
//   25  int32     size
//   29  int16     year
//   31  int16     month
//   33  int16     day
//   35  int16     hour
//   37  int16     minute
//   39  int16     second
//
// UnreadableRecord (.unr, 101 bytes): a listed file that the last BUILD or
// UPDATE could not index, with the size and last write time it had then:
//   0   char[80]  name (upper case, as the list names it)
//   80  int32     size
//   84  int16     year
//   86  int16     month
//   88  int16     day
//   90  int16     hour
//   92  int16     minute
//   94  int16     second
//   96  int32     directory_position
//   100 uint8     cause (UnreadableCause)
#ifndef DUPSIFT_DB_RECORDS_H_
#define DUPSIFT_DB_RECORDS_H_

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace dupsift {

inline constexpr size_t kDirectoryRecordSize = 164;
inline constexpr size_t kArchiveRecordSize = 52;
inline constexpr size_t kContentsRecordSize = 41;
inline constexpr size_t kUnreadableRecordSize = 101;

inline constexpr size_t kPathFieldSize = 80;
inline constexpr size_t kNameFieldSize = 21;

inline constexpr uint8_t kArchiveDeleted = 0x01;
// Used in memory only, by one analysis; never stored.
inline constexpr uint8_t kArchiveGrouped = 0x02;
// The archive was damaged: only the members before the damage were kept.
inline constexpr uint8_t kArchiveDamaged = 0x04;
// Bits 3 and 4: the kind of CRC its members' records hold.
inline constexpr uint8_t kArchiveCrcKindMask = 0x18;
inline constexpr int kArchiveCrcKindShift = 3;
// The bits an archive record keeps in its file.
inline constexpr uint8_t kArchiveStoredFlags =
    kArchiveDeleted | kArchiveDamaged | kArchiveCrcKindMask;

// The kind of the CRCs an archive's member records hold.
enum class CrcKind : uint8_t { kNone = 0, kCrc32 = 1, kCrc16 = 2 };

struct DirectoryRecord {
  char filesbbs_path[kPathFieldSize] = {};
  char directory[kPathFieldSize] = {};
  int32_t record_position = 0;

  std::string filesbbs_path_text() const;
  std::string directory_text() const;
  friend bool operator==(const DirectoryRecord& a, const DirectoryRecord& b);
};

struct ArchiveRecord {
  char name[kNameFieldSize] = {};
  int32_t size = 0;
  int16_t year = 0;
  int16_t month = 0;
  int16_t day = 0;
  int16_t hour = 0;
  int16_t minute = 0;
  int16_t second = 0;
  int16_t member_count = 0;
  int32_t directory_position = 0;
  int32_t contents_position = 0;
  int32_t record_position = 0;
  uint8_t flags = 0;

  std::string name_text() const;
  platform::DateTime date_time() const { return {year, month, day, hour, minute, second}; }
  bool deleted() const { return (flags & kArchiveDeleted) != 0; }
  bool damaged() const { return (flags & kArchiveDamaged) != 0; }
  void set_damaged(bool damaged) {
    flags = static_cast<uint8_t>(damaged ? flags | kArchiveDamaged : flags & ~kArchiveDamaged);
  }
  CrcKind crc_kind() const {
    int kind = (flags & kArchiveCrcKindMask) >> kArchiveCrcKindShift;
    return kind <= 2 ? static_cast<CrcKind>(kind) : CrcKind::kNone;
  }
  void set_crc_kind(CrcKind kind) {
    flags = static_cast<uint8_t>((flags & ~kArchiveCrcKindMask) |
                                 (static_cast<int>(kind) << kArchiveCrcKindShift));
  }
  friend bool operator==(const ArchiveRecord& a, const ArchiveRecord& b);
};

// A member is packed in memory: a million archives hold tens of millions of
// members, and their padding would cost more memory than the contents file
// holds.
// Its fields are read and assigned, never bound to a reference or pointed
// at: most of them lie at odd addresses.
struct [[gnu::packed]] ContentsRecord {
  uint32_t crc = 0;
  char name[kNameFieldSize] = {};
  int32_t size = 0;
  int16_t year = 0;
  int16_t month = 0;
  int16_t day = 0;
  int16_t hour = 0;
  int16_t minute = 0;
  int16_t second = 0;

  std::string name_text() const;
  platform::DateTime date_time() const { return {year, month, day, hour, minute, second}; }
  friend bool operator==(const ContentsRecord& a, const ContentsRecord& b);
};

// Why a listed file could not be indexed.
enum class UnreadableCause : uint8_t {
  kNotInFormat = 1,     // no builtin reader knows its format
  kCorrupted = 2,       // a builtin reader found no archive it could read
  kArchiverFailed = 3,  // the external archiver failed or its listing was unreadable
  kNoValidMembers = 4,  // read, but no member was valid
  kNameTooLong = 5,     // its name does not fit an archive record
};

struct UnreadableRecord {
  char name[kPathFieldSize] = {};
  int32_t size = 0;
  int16_t year = 0;
  int16_t month = 0;
  int16_t day = 0;
  int16_t hour = 0;
  int16_t minute = 0;
  int16_t second = 0;
  int32_t directory_position = 0;
  UnreadableCause cause = UnreadableCause::kNotInFormat;

  std::string name_text() const;
  platform::DateTime date_time() const { return {year, month, day, hour, minute, second}; }
  friend bool operator==(const UnreadableRecord& a, const UnreadableRecord& b);
};

// Encoding writes exactly the record's size in bytes; decoding reads it.
// Text fields are written with zero bytes after their terminator whatever
// the in-memory field holds after it.
void encode_directory_record(const DirectoryRecord& record, uint8_t* out);
void decode_directory_record(const uint8_t* in, DirectoryRecord* record);
void encode_archive_record(const ArchiveRecord& record, uint8_t* out);
void decode_archive_record(const uint8_t* in, ArchiveRecord* record);
void encode_contents_record(const ContentsRecord& record, uint8_t* out);
void decode_contents_record(const uint8_t* in, ContentsRecord* record);
void encode_unreadable_record(const UnreadableRecord& record, uint8_t* out);
// A cause that is none of UnreadableCause's is read as kArchiverFailed: the
// file is tried again once it changes, whatever the cause was.
void decode_unreadable_record(const uint8_t* in, UnreadableRecord* record);

}  // namespace dupsift

#endif  // DUPSIFT_DB_RECORDS_H_
