/*
 * Checks that archive, directory, contents and unreadable records turn into fixed-size byte images
 * and back without loss. The table tests build a record in memory and, separately, its expected
 * image with Bytes, then encode the one and decode the other. All but the unreadable table also
 * encode the decoded record a second time. Smaller tests cover what the tables leave out: names
 * without a terminator, single flag bits, the CRC bytes and an unknown cause. Each test makes its
 * own records, so no order among the tests matters.
 */
#include "db/records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace dupsift {
namespace {

// Expected record bytes, written field by field at the offsets of the file
// layout.
class Bytes {
 public:
  // The image starts as zeros, so a case names only the fields that differ from zero, and text
  // padding needs no call of its own.
  explicit Bytes(size_t size) : bytes_(size, 0) {}
  // Copies the characters without a terminator; the zero after them comes from the initial fill.
  // There is no bounds check here or in the other setters, so offset plus length must stay within
  // the size given to the constructor.
  Bytes& text(size_t offset, const std::string& value) {
    std::memcpy(bytes_.data() + offset, value.data(), value.size());
    return *this;
  }
  // Low byte first. Going through uint16_t makes the shift work on the plain bit pattern: -300 is
  // 0xfed4 and is stored as d4 fe.
  Bytes& i16(size_t offset, int16_t value) {
    uint16_t bits = static_cast<uint16_t>(value);
    bytes_[offset] = bits & 0xff;
    bytes_[offset + 1] = bits >> 8;
    return *this;
  }
  // Low byte first, whatever the byte order of the host: 0x01020304 is stored as 04 03 02 01.
  Bytes& i32(size_t offset, int32_t value) {
    uint32_t bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes_[offset + i] = (bits >> (8 * i)) & 0xff;
    return *this;
  }
  Bytes& u8(size_t offset, uint8_t value) {
    bytes_[offset] = value;
    return *this;
  }
  // The reference lives only as long as the Bytes object. On a temporary it must be copied, or
  // used within the same full expression, as the tests do.
  const std::vector<uint8_t>& get() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Sets the record's date and time fields from {year, month, day, hour,
// minute, second}.
template <typename Record>
void set_stamp(const std::vector<int16_t>& stamp, Record* record) {
  // The stamp needs six elements; indexing does not check, so a shorter list would read past its
  // end.
  record->year = stamp[0];
  record->month = stamp[1];
  record->day = stamp[2];
  record->hour = stamp[3];
  record->minute = stamp[4];
  record->second = stamp[5];
}

ArchiveRecord make_archive(const std::string& name, int32_t size, std::vector<int16_t> stamp,
                           int16_t members, int32_t directory, int32_t contents, int32_t position,
                           uint8_t flags) {
  // The encoding tests count on a default-constructed record being all zeros, because fields they
  // leave unset are expected as zero bytes.
  ArchiveRecord r;
  // The copy is bounded by the field but adds no terminator. A name of 20 characters still ends in
  // the zero already at index 20; one of 21 would fill the field completely.
  std::memcpy(r.name, name.data(), std::min(name.size(), sizeof r.name));
  r.size = size;
  set_stamp(stamp, &r);
  r.member_count = members;
  r.directory_position = directory;
  r.contents_position = contents;
  r.record_position = position;
  r.flags = flags;
  return r;
}

TEST(ArchiveRecordTest, EncodesEveryFieldAtItsOffsetAndDecodesBack) {
  struct Case {
    const char* label;
    ArchiveRecord record;
    std::vector<uint8_t> bytes;
  };
  // The fields lie back to back without padding: the size follows the 21 name bytes at offset 21,
  // the six stamp values take 25 to 36, and the flags are the last byte, 51.
  const Case cases[] = {
      {"typical",
       make_archive("FOO.ZIP", 0x01020304, {1994, 12, 31, 23, 59, 58}, 3, 164, 410, 52, 0),
       Bytes(52)
           .text(0, "FOO.ZIP")
           .i32(21, 0x01020304)
           .i16(25, 1994)
           .i16(27, 12)
           .i16(29, 31)
           .i16(31, 23)
           .i16(33, 59)
           .i16(35, 58)
           .i16(37, 3)
           .i32(39, 164)
           .i32(43, 410)
           .i32(47, 52)
           .get()},
      {"deleted, longest name, negative values",
       make_archive("ABCDEFGHIJKLMNOPQRST", -2, {-1, -300, 0, 0, 0, 0}, -5, -164, -1, 0x7fffffff,
                    kArchiveDeleted),
       Bytes(52)
           .text(0, "ABCDEFGHIJKLMNOPQRST")
           .i32(21, -2)
           .i16(25, -1)
           .i16(27, -300)
           .i16(37, -5)
           .i32(39, -164)
           .i32(43, -1)
           .i32(47, 0x7fffffff)
           .u8(51, 0x01)
           .get()},
      {"empty", ArchiveRecord{}, Bytes(52).get()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Filled with 0xee rather than zero, so a byte the encoder fails to write shows up as a
    // difference, padding and zero fields included.
    std::vector<uint8_t> encoded(kArchiveRecordSize, 0xee);
    encode_archive_record(c.record, encoded.data());
    EXPECT_EQ(c.bytes, encoded);
    ArchiveRecord decoded;
    // Decodes the handwritten bytes, not the encoder's output; otherwise the same wrong offset in
    // both directions would cancel out unnoticed.
    decode_archive_record(c.bytes.data(), &decoded);
    EXPECT_EQ(c.record, decoded);
    std::vector<uint8_t> again(kArchiveRecordSize);
    encode_archive_record(decoded, again.data());
    EXPECT_EQ(c.bytes, again);
  }
}

TEST(ArchiveRecordTest, TextIsCutAndZeroFilledWhateverMemoryHolds) {
  ArchiveRecord record;
  // All 21 bytes are X, yet only 20 may reach the image: the last byte of the field is kept for
  // the terminator.
  std::memset(record.name, 'X', sizeof record.name);  // no terminator at all
  std::vector<uint8_t> encoded(kArchiveRecordSize);
  encode_archive_record(record, encoded.data());
  EXPECT_EQ(Bytes(52).text(0, std::string(20, 'X')).get(), encoded);

  std::memset(record.name, 'Y', sizeof record.name);
  record.name[3] = '\0';  // garbage after the terminator stays in memory only
  encode_archive_record(record, encoded.data());
  EXPECT_EQ(Bytes(52).text(0, "YYY").get(), encoded);
}

TEST(ArchiveRecordTest, GroupedAndTheUnusedBitsNeverReachTheFileOrMemory) {
  ArchiveRecord record;
  record.flags = kArchiveDeleted | kArchiveGrouped;
  record.set_damaged(true);
  record.set_crc_kind(CrcKind::kCrc16);
  std::vector<uint8_t> encoded(kArchiveRecordSize);
  encode_archive_record(record, encoded.data());
  // 0x15 is the deleted bit 0x01 plus 0x14 for damage and CRC kind together; the grouped bit is
  // dropped on encoding.
  EXPECT_EQ(Bytes(52).u8(51, 0x15).get(), encoded);

  ArchiveRecord decoded;
  // Every bit but the deleted one is set. Decoding keeps 0x1c of 0xfe and drops 0xe2, so stray
  // bits on disk do not come back as flags in memory.
  decode_archive_record(Bytes(52).u8(51, 0xfe).get().data(), &decoded);
  EXPECT_EQ(0x1c, decoded.flags);
  EXPECT_FALSE(decoded.deleted());
  EXPECT_TRUE(decoded.damaged());
  // Kind 3 names no kind.
  EXPECT_EQ(CrcKind::kNone, decoded.crc_kind());
}

// Each setter must leave the other's bits and the deleted bit alone, which is why the kind is read
// after damage is set and the flags end as they began.
TEST(ArchiveRecordTest, DamageAndCrcKindAreSetAndClearedAlone) {
  ArchiveRecord record;
  record.flags = kArchiveDeleted;
  record.set_crc_kind(CrcKind::kCrc32);
  record.set_damaged(true);
  EXPECT_EQ(CrcKind::kCrc32, record.crc_kind());
  record.set_damaged(false);
  record.set_crc_kind(CrcKind::kNone);
  EXPECT_EQ(kArchiveDeleted, record.flags);
}

TEST(ArchiveRecordTest, UnterminatedNameOnDiskIsCutInMemory) {
  // Fills the name field up to the size at offset 21. The decoder has to give up the 21st Q for a
  // terminator, or reading the name would run on past the field.
  std::vector<uint8_t> bytes = Bytes(52).text(0, std::string(21, 'Q')).get();
  ArchiveRecord decoded;
  decode_archive_record(bytes.data(), &decoded);
  EXPECT_EQ(std::string(20, 'Q'), decoded.name_text());
  EXPECT_EQ('\0', decoded.name[20]);
}

TEST(DirectoryRecordTest, EncodesEveryFieldAtItsOffsetAndDecodesBack) {
  struct Case {
    const char* label;
    std::string filesbbs_path, directory;
    int32_t position;
    std::vector<uint8_t> bytes;
  };
  // Each path field is 80 bytes wide, so 79 characters are the most that leave room for the
  // terminator.
  const std::string longest(79, 'p');
  const Case cases[] = {
      {"typical", "/srv/bbs/area1/FILES.BBS", "/srv/bbs/area1", 328,
       Bytes(164)
           .text(0, "/srv/bbs/area1/FILES.BBS")
           .text(80, "/srv/bbs/area1")
           .i32(160, 328)
           .get()},
      {"longest texts", longest, longest, -1,
       Bytes(164).text(0, longest).text(80, longest).i32(160, -1).get()},
      {"empty", "", "", 0, Bytes(164).get()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    DirectoryRecord record;
    // Neither copy checks a length, so a case's texts must not exceed 79 characters.
    std::memcpy(record.filesbbs_path, c.filesbbs_path.data(), c.filesbbs_path.size());
    std::memcpy(record.directory, c.directory.data(), c.directory.size());
    record.record_position = c.position;
    std::vector<uint8_t> encoded(kDirectoryRecordSize, 0xee);
    encode_directory_record(record, encoded.data());
    EXPECT_EQ(c.bytes, encoded);
    DirectoryRecord decoded;
    decode_directory_record(c.bytes.data(), &decoded);
    EXPECT_EQ(record, decoded);
    EXPECT_EQ(c.filesbbs_path, decoded.filesbbs_path_text());
    EXPECT_EQ(c.directory, decoded.directory_text());
    std::vector<uint8_t> again(kDirectoryRecordSize);
    encode_directory_record(decoded, again.data());
    EXPECT_EQ(c.bytes, again);
  }
}

TEST(ContentsRecordTest, EncodesEveryFieldAtItsOffsetAndDecodesBack) {
  struct Case {
    const char* label;
    std::string name;
    int32_t size;
    std::vector<int16_t> stamp;
    std::vector<uint8_t> bytes;
  };
  // The first four bytes belong to the CRC and stay zero in these cases; the name therefore starts
  // at offset 4.
  const Case cases[] = {
      {"typical",
       "README.TXT",
       70000,
       {1993, 7, 4, 12, 30, 2},
       Bytes(41)
           .text(4, "README.TXT")
           .i32(25, 70000)
           .i16(29, 1993)
           .i16(31, 7)
           .i16(33, 4)
           .i16(35, 12)
           .i16(37, 30)
           .i16(39, 2)
           .get()},
      {"longest name, negative size",
       "12345678901234567890",
       -70000,
       {0, 0, 0, -1, -2, -3},
       Bytes(41)
           .text(4, "12345678901234567890")
           .i32(25, -70000)
           .i16(35, -1)
           .i16(37, -2)
           .i16(39, -3)
           .get()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ContentsRecord record;
    std::memcpy(record.name, c.name.data(), c.name.size());
    record.size = c.size;
    set_stamp(c.stamp, &record);
    std::vector<uint8_t> encoded(kContentsRecordSize, 0xee);
    encode_contents_record(record, encoded.data());
    EXPECT_EQ(c.bytes, encoded);
    ContentsRecord decoded;
    decode_contents_record(c.bytes.data(), &decoded);
    EXPECT_EQ(record, decoded);
    EXPECT_EQ(c.name, decoded.name_text());
    std::vector<uint8_t> again(kContentsRecordSize);
    encode_contents_record(decoded, again.data());
    EXPECT_EQ(c.bytes, again);
  }
}

TEST(ContentsRecordTest, TheCrcIsTheFirstFourBytesLittleEndian) {
  // The last byte is above 0x7f to show that it is not sign-extended while the value is put
  // together. The literal must hold no zero byte, since its conversion to a string would stop
  // there.
  std::vector<uint8_t> bytes = Bytes(41).text(0, "\x01\x02\x03\x84").text(4, "A").get();
  ContentsRecord decoded;
  decode_contents_record(bytes.data(), &decoded);
  EXPECT_EQ(0x84030201u, decoded.crc);
  std::vector<uint8_t> encoded(kContentsRecordSize);
  encode_contents_record(decoded, encoded.data());
  EXPECT_EQ(bytes, encoded);
}

TEST(UnreadableRecordTest, EncodesEveryFieldAtItsOffsetAndDecodesBack) {
  struct Case {
    const char* label;
    std::string name;
    int32_t size;
    std::vector<int16_t> stamp;
    int32_t directory;
    UnreadableCause cause;
    std::vector<uint8_t> bytes;
  };
  // The name field here has 80 bytes, unlike the 21 of an archive record, so it can hold names
  // that do not fit there.
  const std::string longest(79, 'N');
  const Case cases[] = {
      {"typical",
       "TEXT.ARC",
       10,
       {1995, 2, 3, 4, 5, 6},
       164,
       UnreadableCause::kNotInFormat,
       Bytes(101)
           .text(0, "TEXT.ARC")
           .i32(80, 10)
           .i16(84, 1995)
           .i16(86, 2)
           .i16(88, 3)
           .i16(90, 4)
           .i16(92, 5)
           .i16(94, 6)
           .i32(96, 164)
           .u8(100, 1)
           .get()},
      {"a name too long for an archive record",
       longest,
       -1,
       {0, 0, 0, 0, 0, 0},
       0,
       UnreadableCause::kNameTooLong,
       Bytes(101).text(0, longest).i32(80, -1).u8(100, 5).get()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    UnreadableRecord record;
    std::memcpy(record.name, c.name.data(), c.name.size());
    record.size = c.size;
    set_stamp(c.stamp, &record);
    record.directory_position = c.directory;
    record.cause = c.cause;
    std::vector<uint8_t> encoded(kUnreadableRecordSize, 0xee);
    encode_unreadable_record(record, encoded.data());
    EXPECT_EQ(c.bytes, encoded);
    UnreadableRecord decoded;
    decode_unreadable_record(c.bytes.data(), &decoded);
    EXPECT_EQ(record, decoded);
    EXPECT_EQ(c.name, decoded.name_text());
  }
}

// A cause byte of a damaged file is no cause the program knows: the file is
// tried again once it changes, as one whose archiver failed.
TEST(UnreadableRecordTest, AnUnknownCauseIsReadAsAFailedArchiver) {
  // 0 and 6 lie just outside the values 1 and 5 written above, and 255 is the largest a byte can
  // hold.
  for (uint8_t cause : {0, 6, 255}) {
    std::vector<uint8_t> bytes = Bytes(101).text(0, "A.ZIP").u8(100, cause).get();
    UnreadableRecord decoded;
    decode_unreadable_record(bytes.data(), &decoded);
    // The cast makes a failure print the number; a uint8_t would be streamed as a character.
    EXPECT_EQ(UnreadableCause::kArchiverFailed, decoded.cause) << int(cause);
  }
}

}  // namespace
}  // namespace dupsift
