// Field-by-field encoding of the database records.
//
// Every field is written at its own offset with explicit little-endian
// helpers; a record is never copied as a memory image. A text field is
// written as its text (cut to the field's width less one), a zero
// terminator and zero bytes to the end of the field, whatever the in-memory
// field holds after its text. Decoding does the same in reverse, so a field
// read from a damaged file that lacks its terminator is cut to the width
// less one and always terminated in memory.
#include "db/records.h"

#include <cstring>

#include "util/text.h"

namespace dupsift {
namespace {

void put_int16(uint8_t* out, int16_t value) {
  uint16_t bits = static_cast<uint16_t>(value);
  out[0] = static_cast<uint8_t>(bits);
  out[1] = static_cast<uint8_t>(bits >> 8);
}

void put_int32(uint8_t* out, int32_t value) {
  uint32_t bits = static_cast<uint32_t>(value);
  out[0] = static_cast<uint8_t>(bits);
  out[1] = static_cast<uint8_t>(bits >> 8);
  out[2] = static_cast<uint8_t>(bits >> 16);
  out[3] = static_cast<uint8_t>(bits >> 24);
}

int16_t get_int16(const uint8_t* in) {
  return static_cast<int16_t>(static_cast<uint16_t>(in[0] | (in[1] << 8)));
}

int32_t get_int32(const uint8_t* in) {
  return static_cast<int32_t>(static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
                              (static_cast<uint32_t>(in[2]) << 16) |
                              (static_cast<uint32_t>(in[3]) << 24));
}

// Copies the text of `field` (up to its first zero byte, at most
// capacity - 1 characters) to `out` and fills the rest with zeros.
void put_text(uint8_t* out, const char* field, size_t capacity) {
  const void* terminator = std::memchr(field, '\0', capacity - 1);
  size_t length = terminator == nullptr
                      ? capacity - 1
                      : static_cast<size_t>(static_cast<const char*>(terminator) - field);
  std::memmove(out, field, length);
  std::memset(out + length, 0, capacity - length);
}

void get_text(const uint8_t* in, char* field, size_t capacity) {
  put_text(reinterpret_cast<uint8_t*>(field), reinterpret_cast<const char*>(in), capacity);
}

void put_stamp(uint8_t* out, int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute,
               int16_t second) {
  put_int16(out + 0, year);
  put_int16(out + 2, month);
  put_int16(out + 4, day);
  put_int16(out + 6, hour);
  put_int16(out + 8, minute);
  put_int16(out + 10, second);
}

// The date and time fields that archive and contents records share; they
// are assigned, not pointed at, since the records are packed.
template <typename Record>
void get_stamp(const uint8_t* in, Record* record) {
  record->year = get_int16(in + 0);
  record->month = get_int16(in + 2);
  record->day = get_int16(in + 4);
  record->hour = get_int16(in + 6);
  record->minute = get_int16(in + 8);
  record->second = get_int16(in + 10);
}

}  // namespace

std::string DirectoryRecord::filesbbs_path_text() const {
  return field_text(filesbbs_path, kPathFieldSize);
}

std::string DirectoryRecord::directory_text() const {
  return field_text(directory, kPathFieldSize);
}

std::string ArchiveRecord::name_text() const { return field_text(name, kNameFieldSize); }

std::string ContentsRecord::name_text() const { return field_text(name, kNameFieldSize); }

std::string UnreadableRecord::name_text() const { return field_text(name, kPathFieldSize); }

// Records compare as their encoded bytes do: by field texts, not by what a
// field holds after its terminator.
bool operator==(const DirectoryRecord& a, const DirectoryRecord& b) {
  return a.filesbbs_path_text() == b.filesbbs_path_text() &&
         a.directory_text() == b.directory_text() && a.record_position == b.record_position;
}

bool operator==(const ArchiveRecord& a, const ArchiveRecord& b) {
  return a.name_text() == b.name_text() && a.size == b.size && a.year == b.year &&
         a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
         a.second == b.second && a.member_count == b.member_count &&
         a.directory_position == b.directory_position &&
         a.contents_position == b.contents_position && a.record_position == b.record_position &&
         a.flags == b.flags;
}

bool operator==(const ContentsRecord& a, const ContentsRecord& b) {
  return a.crc == b.crc && a.name_text() == b.name_text() && a.size == b.size && a.year == b.year &&
         a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
         a.second == b.second;
}

bool operator==(const UnreadableRecord& a, const UnreadableRecord& b) {
  return a.name_text() == b.name_text() && a.size == b.size && a.year == b.year &&
         a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
         a.second == b.second && a.directory_position == b.directory_position && a.cause == b.cause;
}

void encode_directory_record(const DirectoryRecord& record, uint8_t* out) {
  put_text(out + 0, record.filesbbs_path, kPathFieldSize);
  put_text(out + 80, record.directory, kPathFieldSize);
  put_int32(out + 160, record.record_position);
}

void decode_directory_record(const uint8_t* in, DirectoryRecord* record) {
  get_text(in + 0, record->filesbbs_path, kPathFieldSize);
  get_text(in + 80, record->directory, kPathFieldSize);
  record->record_position = get_int32(in + 160);
}

// Grouped belongs to one analysis in memory and is never written; bits 5 to
// 7 are always zero.
void encode_archive_record(const ArchiveRecord& record, uint8_t* out) {
  put_text(out + 0, record.name, kNameFieldSize);
  put_int32(out + 21, record.size);
  put_stamp(out + 25, record.year, record.month, record.day, record.hour, record.minute,
            record.second);
  put_int16(out + 37, record.member_count);
  put_int32(out + 39, record.directory_position);
  put_int32(out + 43, record.contents_position);
  put_int32(out + 47, record.record_position);
  out[51] = record.flags & kArchiveStoredFlags;
}

// A stray bit in a damaged file is not taken for grouped.
void decode_archive_record(const uint8_t* in, ArchiveRecord* record) {
  get_text(in + 0, record->name, kNameFieldSize);
  record->size = get_int32(in + 21);
  get_stamp(in + 25, record);
  record->member_count = get_int16(in + 37);
  record->directory_position = get_int32(in + 39);
  record->contents_position = get_int32(in + 43);
  record->record_position = get_int32(in + 47);
  record->flags = in[51] & kArchiveStoredFlags;
}

void encode_contents_record(const ContentsRecord& record, uint8_t* out) {
  put_int32(out + 0, static_cast<int32_t>(record.crc));
  put_text(out + 4, record.name, kNameFieldSize);
  put_int32(out + 25, record.size);
  put_stamp(out + 29, record.year, record.month, record.day, record.hour, record.minute,
            record.second);
}

void decode_contents_record(const uint8_t* in, ContentsRecord* record) {
  record->crc = static_cast<uint32_t>(get_int32(in + 0));
  get_text(in + 4, record->name, kNameFieldSize);
  record->size = get_int32(in + 25);
  get_stamp(in + 29, record);
}

void encode_unreadable_record(const UnreadableRecord& record, uint8_t* out) {
  put_text(out + 0, record.name, kPathFieldSize);
  put_int32(out + 80, record.size);
  put_stamp(out + 84, record.year, record.month, record.day, record.hour, record.minute,
            record.second);
  put_int32(out + 96, record.directory_position);
  out[100] = static_cast<uint8_t>(record.cause);
}

void decode_unreadable_record(const uint8_t* in, UnreadableRecord* record) {
  get_text(in + 0, record->name, kPathFieldSize);
  record->size = get_int32(in + 80);
  get_stamp(in + 84, record);
  record->directory_position = get_int32(in + 96);
  uint8_t cause = in[100];
  record->cause = cause >= 1 && cause <= 5 ? static_cast<UnreadableCause>(cause)
                                           : UnreadableCause::kArchiverFailed;
}

}  // namespace dupsift
