// The Commodore readers: C64 ARC (and SDA), Lynx and Arkive archives written
// byte by byte by the test, every cut and random damage of one archive of
// each, and the archives of the real collection beside the project against
// cbmconvert's listing of them.
#include "listing/builtin/commodore_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "listing/builtin/builtin_reader.h"
#include "support/builtin_reads.h"
#include "support/commodore_archives.h"
#include "support/e2e.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace dupsift::builtin {
namespace {

using testing::arc_member;
using testing::ArcMember;
using testing::arkive;
using testing::arkive_entry;
using testing::c64_arc;
using testing::installed;
using testing::lynx;
using testing::lynx_loader;
using testing::LynxEntry;
using testing::one_pass_crunched;
using testing::read_bytes;
using testing::run_shell;
using testing::sda_loader;
using testing::shell_quote;

// The records as "NAME size"; dates must be zero fields and CRCs zero.
std::vector<std::string> describe(const ReadResult& result) {
  // ContentsRecord fields are checked here with EXPECT, since gtest's ASSERT macros return without
  // a value and don't compile in a function that returns one. A failure is still charged to the
  // test that called describe, so comparing two listings also checks dates and CRCs.
  std::vector<std::string> lines;
  for (const ContentsRecord& m : result.members) {
    // Or-ing the six fields gives zero just when each of them is zero, so one comparison covers
    // the whole date and time.
    EXPECT_EQ(0, m.year | m.month | m.day | m.hour | m.minute | m.second) << m.name_text();
    EXPECT_EQ(0u, m.crc) << m.name_text();
    lines.push_back(m.name_text() + " " + std::to_string(m.size));
  }
  return lines;
}

ArchiveFormat format_of(const std::string& bytes) {
  MemorySource source(bytes);
  return detect_format(source);
}

TEST(CommodoreNameTest, PetsciiAsCbmconvertShowsItUpperCased) {
  struct Case {
    std::string petscii;
    std::string name;
  };
  // Shifted letters lie 0x80 above the plain ones: 0xc2 is 0x42, B, plus 0x80. The literal with
  // 0xa0 before B is split because B is a hex digit and would be taken into the escape. The row
  // with a zero byte gives its length, as a string built from a plain literal would end at the
  // zero.
  const Case cases[] = {
      {"BUDGET.ML", "BUDGET.ML"},
      {"\xc2udget\xa0\xa0\xa0", "BUDGET"},       // shifted letters; padding dropped
      {"HELPTEXT  11.HLP", "HELPTEXT  11.HLP"},  // blanks kept
      {" LEAD", " LEAD"},                        // a leading blank too
      {"READ/WRITE", "READ/WRITE"},              // a slash is a character
      {"\\^_[]@", "\\^_[]@"},                    // pound, arrows, brackets
      {"A\xa0"
       "B",
       "A_B"},                            // a shifted blank inside
      {"\x01\x7b\x60\xdb\xff", "_____"},  // no ASCII character
      {std::string("A\0B", 3), "A_B"},
      {"", ""},
  };
  for (const Case& c : cases) {
    ContentsRecord m = petscii_member(c.petscii, 7);
    EXPECT_EQ(c.name, m.name_text()) << c.petscii;
    EXPECT_EQ(7, m.size);
  }
  // A size of 2 to the 40th is expected to come out as the limit itself, not wrapped to its low
  // bits. The ull suffix matters, as shifting a 32-bit 1 by 40 is undefined.
  EXPECT_EQ(kLargestMemberSize, petscii_member("BIG", 1ull << 40).size);
}

TEST(CommodoreFormatTest, C64ArcCases) {
  const std::string two = c64_arc({{"BUDGET.BOOT", 168}, {"\xc2UDGET ML", 337, 'S', 3}});
  const std::vector<std::string> two_members = {"BUDGET.BOOT 168", "BUDGET ML 337"};
  // The member's size is given as 0, yet the case below expects 5, the size handed to
  // one_pass_crunched. The expected number therefore has to come from the crunched data.
  std::string crunched = arc_member({"ONEPASS", 0, 'S', 5, one_pass_crunched("hello", 5)});
  std::string long_crunch_data(1000, '\0');
  // The cast keeps the low eight bits, so the bytes run 0 to 255 and start again: 1000 bytes are
  // three full runs and 232 more. The data is this long for the case that needs codes wider than 9
  // bits.
  for (size_t i = 0; i < long_crunch_data.size(); ++i) long_crunch_data[i] = static_cast<char>(i);
  std::string long_crunch =
      arc_member({"LONG", 0, 'P', 5, one_pass_crunched(long_crunch_data, 1000)});
  std::string bad_type = two;
  // BUDGET.BOOT, at 168 bytes, fits one block of 254, so the second member's header begins at 254,
  // and its file type is 9 bytes into it. The first member must still be listed.
  bad_type[254 + 9] = 'X';
  struct Case {
    const char* what;
    std::string bytes;
    ReadStatus status;
    std::vector<std::string> members;
  };
  // kDamaged comes together with the members found up to the damage, so each row states both. LONG
  // is listed although just 254 of its bytes remain, because its header is whole. The crunched
  // member without its end code is not listed at all, as its size would have followed that code.
  // 16777215 is 0xffffff, the most that three bytes hold.
  const Case cases[] = {
      {"an archive", two, ReadStatus::kComplete, two_members},
      {"XMODEM padding", two + std::string(100, '\x1a'), ReadStatus::kComplete, two_members},
      {"zero and blank padding", two + std::string(60, '\0') + std::string(500, ' '),
       ReadStatus::kComplete, two_members},
      {"the last block cut short", two.substr(0, 254 + 40), ReadStatus::kComplete, two_members},
      {"junk after the last member", two + "PK\x03\x04", ReadStatus::kDamaged, two_members},
      {"a member header of no file type", bad_type, ReadStatus::kDamaged, {"BUDGET.BOOT 168"}},
      {"a member whose blocks lie beyond the end",
       c64_arc({{"LONG", 700, 'P', 0, std::string(700, 'x')}, {"NEXT", 1}}).substr(0, 254),
       ReadStatus::kDamaged,
       {"LONG 700"}},
      {"version 1", c64_arc({{"OLD", 12, 'S', 2, "", 1}}), ReadStatus::kComplete, {"OLD 12"}},
      {"an SDA", sda_loader(13, '2', 7 * 254) + two, ReadStatus::kComplete, two_members},
      {"a C128 SDA a byte short", sda_loader(15, '7', 9 * 254 - 1) + two, ReadStatus::kComplete,
       two_members},
      {"an SDA whose line is not its length", sda_loader(88, '7', 7 * 254) + two,
       ReadStatus::kComplete, two_members},
      {"one-pass crunched: the size after the end code",
       crunched + two,
       ReadStatus::kComplete,
       {"ONEPASS 5", "BUDGET.BOOT 168", "BUDGET ML 337"}},
      {"one-pass crunched with codes of 10 and 11 bits",
       long_crunch,
       ReadStatus::kComplete,
       {"LONG 1000"}},
      {"one-pass crunched without its end code",
       crunched.substr(0, 11 + 7 + 3 + 5),
       ReadStatus::kDamaged,
       {}},
      {"the largest size", c64_arc({{"BIG", 0xffffff}}), ReadStatus::kComplete, {"BIG 16777215"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Damaged rows must be recognised as C64 ARC too: detection may not depend on the whole
    // archive being sound.
    EXPECT_EQ(ArchiveFormat::kC64Arc, format_of(c.bytes));
    ReadResult result = read_bytes(c.bytes);
    EXPECT_EQ(c.status, result.status);
    EXPECT_EQ(c.members, describe(result));
    EXPECT_EQ(CrcKind::kNone, result.crc_kind);
  }
}

// Headers that are no C64 ARC header: the file is not read as one.
TEST(CommodoreFormatTest, FilesThatOnlyBeginLikeAC64ArcAreNotOne) {
  const std::string one = c64_arc({{"NAME", 100}});
  // Each call changes one byte in a fresh copy of a valid archive, so a refusal can be due to that
  // byte alone. As the rows use them, offset 0 is the version, 1 the method, 7 the number of
  // blocks, 9 the file type and 10 the length of the name, which starts at 11.
  auto patched = [&one](size_t at, char value) {
    std::string bytes = one;
    bytes[at] = value;
    return bytes;
  };
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Cutting at 12 leaves the 11 fixed header bytes and one of the four letters of the name. The
  // C64 program starts with 1, which is a valid version, but has 8 where the method stands. Its
  // length of 15 counts the zero that ends the literal, and without a length the string would stop
  // at the first zero inside it.
  const Case cases[] = {
      {"version 3", patched(0, 3)},
      {"method 6", patched(1, 6)},
      {"version 1 with method 3", c64_arc({{"OLD", 12, 'S', 3, "", 1}})},
      {"no blocks", patched(7, 0)},
      {"type D", patched(9, 'D')},
      {"no name", patched(10, 0)},
      {"a name of 17", patched(10, 17)},
      {"the header cut", one.substr(0, 12)},
      {"a C64 program", std::string("\x01\x08\x0b\x08\x0a\x00\x99\"HI\"\0\0\0", 15)},
      {"an SDA loader with nothing after it", sda_loader(13, '2', 7 * 254 + 100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ArchiveFormat::kUnknown, format_of(c.bytes));
    // The reader is also called directly, past the detection, and has to refuse the bytes on its
    // own.
    MemorySource source(c.bytes);
    EXPECT_EQ(ReadStatus::kNotRead, read_c64_arc(source).status);
  }
}

TEST(CommodoreFormatTest, LynxCases) {
  // The lengths follow from the directory entries below. A block holds 254 bytes and the last
  // block's length is written one too high, so a size is (blocks - 1) * 254 + last - 1. One block
  // with 255 gives 254, and 130 blocks with 159 give 129 * 254 + 158 = 32924.
  const std::string data = std::string(254, 'a') + std::string(32924, 'b');
  const std::vector<LynxEntry> two = {{"ARKIVE 3.0\xa0\xa0\xa0\xa0\xa0\xa0", " 1 \rP\r 255 \r"},
                                      {"-ARKIVE 3.0", " 130 \rP\r 159 \r"}};
  const std::vector<std::string> two_members = {"ARKIVE 3.0 254", "-ARKIVE 3.0 32924"};
  struct Case {
    const char* what;
    std::string bytes;
    ReadStatus status;
    std::vector<std::string> members;
  };
  // For the relative file one of the 3 blocks is a side sector and 20 is the record length,
  // leaving 1 * 254 + 100 = 354 bytes. Without a last length the final file counts as full blocks,
  // 2 * 254 = 508. The same gap in an earlier file shifts the fields after it, and then nothing is
  // listed. In the last row the replaced text and its replacement are both 5 characters, so just
  // the count changes and the data stays in place.
  const Case cases[] = {
      {"after its loader", lynx(two, data, lynx_loader()), ReadStatus::kComplete, two_members},
      {"without a loader", lynx(two, data), ReadStatus::kComplete, two_members},
      {"without a loader, its data holding a loader's end",
       lynx(two, std::string("\0\0\0\r", 4) + data.substr(4)), ReadStatus::kComplete, two_members},
      {"another signature", lynx(two, data, "", "*LYNX BY CBMCONVERT 2.0*"), ReadStatus::kComplete,
       two_members},
      {"XMODEM padding", lynx(two, data + std::string(100, '\x1a')), ReadStatus::kComplete,
       two_members},
      {"the last file's data cut", lynx(two, data.substr(0, 1000)), ReadStatus::kDamaged,
       two_members},
      {"the first file's data cut",
       lynx(two, data.substr(0, 100)),
       ReadStatus::kDamaged,
       {"ARKIVE 3.0 254"}},
      {"a relative file: side sectors in its blocks, then the record length",
       lynx({{"DATA", " 3 \rR\r 20 \r 101 \r"}, {"NEXT", " 1 \rS\r 11 \r"}},
            std::string(1000, 'x')),
       ReadStatus::kComplete,
       {"DATA 354", "NEXT 10"}},
      {"the last file without its last block's length",
       lynx({{"ONE", " 1 \rS\r 11 \r"}, {"TWO", " 2 \rP\r"}}, std::string(1000, 'x')),
       ReadStatus::kComplete,
       {"ONE 10", "TWO 508"}},
      {"another file without its last block's length",
       lynx({{"ONE", " 1 \rS\r"}, {"TWO", " 2 \rP\r 3 \r"}}, std::string(1000, 'x')),
       ReadStatus::kUnreadable,
       {}},
      {"a last block length of 1",
       lynx({{"ONE", " 1 \rS\r 11 \r"}, {"TWO", " 2 \rP\r 1 \r"}}, std::string(1000, 'x')),
       ReadStatus::kDamaged,
       {"ONE 10"}},
      {"a name of 17",
       lynx({{"ONE", " 1 \rS\r 11 \r"}, {"ABCDEFGHIJKLMNOPQ", " 1 \rP\r 3 \r"}},
            std::string(1000, 'x')),
       ReadStatus::kDamaged,
       {"ONE 10"}},
      {"a slash in a name",
       lynx({{"READ/WRITE", " 1 \rS\r 11 \r"}}, std::string(10, 'x')),
       ReadStatus::kComplete,
       {"READ/WRITE 10"}},
      {"fewer entries than counted",
       lynx(two, data).replace(lynx(two, data).find("\r 2 \r"), 5, "\r 3 \r"), ReadStatus::kDamaged,
       two_members},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ArchiveFormat::kLynx, format_of(c.bytes));
    ReadResult result = read_bytes(c.bytes);
    EXPECT_EQ(c.status, result.status);
    EXPECT_EQ(c.members, describe(result));
  }
  // No signature, no number of files: not a Lynx archive.
  for (const std::string& bytes :
       {lynx(two, data, "", "*LINX XVII*"), std::string(" 1  *LYNX XVII*\r \r"),
        std::string(" 0  *LYNX XVII*\r 2 \r"), lynx_loader() + "LYNX"}) {
    // The trace shows the first 40 bytes, since the first of these strings carries over 33000
    // bytes of data.
    SCOPED_TRACE(bytes.substr(0, 40));
    // The check is that the bytes are not Lynx, and it leaves open what else they may be detected
    // as.
    EXPECT_NE(ArchiveFormat::kLynx, format_of(bytes));
    MemorySource source(bytes);
    EXPECT_EQ(ReadStatus::kNotRead, read_lynx(source).status);
  }
}

TEST(CommodoreFormatTest, ArkiveCases) {
  // The arguments are the type byte, the last block's length, the name, the blocks and, for
  // relative files, the side sectors. In the type byte 0x80 marks a closed file, 0x40 a locked
  // one, and the low bits give the type. Sizes work as in Lynx: 0x54 is 84, so one block holds 83
  // bytes, and 32 blocks with 4 hold 31 * 254 + 3 = 7877.
  const std::vector<std::string> two = {arkive_entry(0x82, 0x54, "CHESS OVER MODEM", 1),
                                        arkive_entry(0x82, 0x04, "CHESS.MODEM", 32)};
  const std::vector<std::string> two_members = {"CHESS OVER MODEM 83", "CHESS.MODEM 7877"};
  struct Case {
    const char* what;
    std::string bytes;
    ReadStatus status;
    std::vector<std::string> members;
  };
  // RECORDS has 250 - 3 = 247 data blocks, so 246 * 254 + 99 = 62583 bytes. With one side sector
  // stored it takes 248 blocks, and NEXT brings the data to the 249 blocks given. A last length of
  // 1 in a single block means an empty file, which is listed with size 0.
  const Case cases[] = {
      {"an archive", arkive(two, 33 * 254), ReadStatus::kComplete, two_members},
      {"the last file's last block short", arkive(two, 32 * 254 + 4), ReadStatus::kComplete,
       two_members},
      {"the last file's data cut", arkive(two, 254 + 100), ReadStatus::kDamaged, two_members},
      {"the first file's data cut", arkive(two, 10), ReadStatus::kDamaged, {"CHESS OVER MODEM 83"}},
      // Of 250 blocks, 3 are side sectors; only the last of them is stored.
      {"a relative file",
       arkive({arkive_entry(0x84, 100, "RECORDS", 250, 3), arkive_entry(0x81, 20, "NEXT", 1)},
              249 * 254),
       ReadStatus::kComplete,
       {"RECORDS 62583", "NEXT 19"}},
      {"a locked file of type USR",
       arkive({arkive_entry(0xc3, 2, "U", 1)}, 254),
       ReadStatus::kComplete,
       {"U 1"}},
      {"an empty file",
       arkive({arkive_entry(0x81, 1, "EMPTY", 1), arkive_entry(0x82, 3, "P", 1)}, 256),
       ReadStatus::kComplete,
       {"EMPTY 0", "P 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ArchiveFormat::kArkive, format_of(c.bytes));
    ReadResult result = read_bytes(c.bytes);
    EXPECT_EQ(c.status, result.status);
    EXPECT_EQ(c.members, describe(result));
  }
  struct NotOne {
    const char* what;
    std::string bytes;
  };
  // The rows about a bad entry have more data than their blocks need, for example 9000 bytes for
  // 33 blocks of 254, or 8382, so the entry itself must cause the refusal. Two side sectors can
  // point to 240 data blocks, but 250 - 2 leaves 248. The cut directory keeps the count byte, one
  // entry of 29 bytes and 10 bytes of the second.
  const NotOne not_ones[] = {
      {"an entry of a file not closed", arkive({two[0], arkive_entry(0x02, 4, "X", 32)}, 9000)},
      {"an entry of type 5", arkive({arkive_entry(0x85, 4, "X", 32)}, 9000)},
      {"an entry of no blocks", arkive({arkive_entry(0x82, 4, "X", 0)}, 9000)},
      {"a last block length of 0", arkive({arkive_entry(0x82, 0, "X", 1)}, 9000)},
      {"a blank name", arkive({arkive_entry(0x82, 4, "", 1)}, 9000)},
      {"a name with bytes after its padding",
       arkive({arkive_entry(0x82, 4, "AB\xa0\xa0X", 1)}, 9000)},
      {"a relative file with the wrong side sectors",
       arkive({arkive_entry(0x84, 4, "R", 250, 2)}, 90000)},
      {"fewer entries than counted", arkive(two, 0).substr(0, 1 + 29 + 10)},
      {"no data after the directory", arkive(two, 0)},
      // A C64 program loaded at 0x0801 counts one entry of type 0x08.
      {"a C64 program",
       std::string("\x01\x08\x0b\x08\x0a\x00\x99\"HI\"\0\0\0", 15) + std::string(400, 'p')},
  };
  for (const NotOne& c : not_ones) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ArchiveFormat::kUnknown, format_of(c.bytes));
    // As with C64 ARC, the reader must refuse by itself, without the detection in front of it.
    MemorySource source(c.bytes);
    EXPECT_EQ(ReadStatus::kNotRead, read_arkive(source).status);
  }
}

// A DOS ARC archive named .ARK is read by the ARC reader: the content, not
// the name, tells the format. Nor is one taken for a Commodore archive with
// a byte before its first header, whatever the byte.
TEST(CommodoreFormatTest, TheDosArcFormatIsNotTakenForArkive) {
  // The pieces are the marker 0x1a and a method, a 13-byte name field, the stored size 5, six
  // bytes of date, time and CRC, the original size 5, the data, and the marker with method 0 that
  // ends the archive. The strings with zeros are given their lengths so that the zeros are kept.
  std::string dos_arc = std::string("\x1a\x02", 2) + "README.TXT" + std::string(3, '\0') +
                        std::string("\x05\0\0\0", 4) + std::string(6, '\0') +
                        std::string("\x05\0\0\0", 4) + "hello" + std::string("\x1a\0", 2);
  EXPECT_EQ(ArchiveFormat::kArc, format_of(dos_arc));
  // The round with -1 tests the archive with nothing in front, and the other 256 put each byte
  // value before it. The counter is an int because a char could not reach 256 to end the loop.
  for (int first = -1; first < 256; ++first) {
    std::string bytes = first < 0 ? dos_arc : std::string(1, static_cast<char>(first)) + dos_arc;
    SCOPED_TRACE(first);
    MemorySource source(bytes);
    EXPECT_FALSE(looks_like_arkive(source));
    EXPECT_FALSE(looks_like_c64_arc(source));
    EXPECT_FALSE(looks_like_lynx(source));
  }
}

bool is_prefix(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  // The size is compared first because this form of std::equal reads as many elements from whole
  // as part has. An empty list is a prefix of any list, and a list is a prefix of itself.
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// One archive of each format, of three members each: what the damage and
// the comparison with cbmconvert start from.
struct SampleArchive {
  const char* what;
  // The option that makes cbmconvert read this format. It has to agree with bytes, as the
  // comparison passes it on unchanged.
  const char* cbmconvert_option;
  std::string bytes;
};

std::vector<SampleArchive> sample_archives() {
  // The members differ in type, coding and size, so that damage can hit different paths. Lynx's
  // DATA and Arkive's RECORDS are relative files with one side sector. Arkive's entries take 1 + 3
  // + 2 blocks, just the 6 that are stored. Each archive must keep three members, which the damage
  // test asserts.
  return {
      {"C64 ARC", "-a",
       sda_loader(13, '2', 7 * 254) +
           c64_arc({{"FIRST", 300, 'P', 0, std::string(300, 'f')},
                    {"SECOND", 0, 'S', 5, one_pass_crunched("second", 6)},
                    {"READ/WRITE", 10, 'U', 0, "0123456789"}}) +
           std::string(30, '\x1a')},
      // Version 1 members behind the C128 loader that is a byte short.
      {"C64 ARC of version 1 in a C128 SDA", "-a",
       sda_loader(15, '7', 9 * 254 - 1) +
           c64_arc({{"\xc3\xcf\xcd\xcd\xc1\xce\xc4", 300, 'P', 0, std::string(300, 'c'), 1},
                    {"TWO", 3, 'S', 0, "two", 1},
                    {"THREE", 400, 'U', 0, std::string(400, 't'), 1}})},
      {"Lynx", "-l",
       lynx({{"ONE", " 1 \rS\r 11 \r"},
             {"DATA", " 3 \rR\r 20 \r 101 \r"},
             {"TWO", " 2 \rP\r 200 \r"}},
            std::string(7 * 254, 'x'), lynx_loader())},
      {"Arkive", "-k",
       arkive(
           {arkive_entry(0x82, 0x54, "CHESS OVER MODEM", 1),
            arkive_entry(0x84, 100, "RECORDS", 3, 1), arkive_entry(0x81, 0x04, "CHESS.MODEM", 2)},
           6 * 254)},
  };
}

// Every cut of one archive per format and random byte changes: no crash, no
// hang, and what is read is a prefix of what the whole archive holds.
TEST(CommodoreFormatTest, DamagedArchivesKeepWhatCameBeforeTheDamage) {
  // The fixed seed gives the same changes in every run, so a failure can be repeated. The
  // generator is shared by the samples, so adding or reordering samples changes the damage done to
  // the later ones.
  std::mt19937 random(23);
  for (const SampleArchive& c : sample_archives()) {
    SCOPED_TRACE(c.what);
    ReadResult whole = read_bytes(c.bytes);
    // These two are assertions because the undamaged listing is the yardstick for the cuts below.
    ASSERT_EQ(ReadStatus::kComplete, whole.status);
    ASSERT_EQ(3u, whole.members.size());
    std::vector<std::string> members = describe(whole);
    // What must hold for any input, however damaged: a status that says nothing was read comes
    // without members, names hold no lower-case letters, and no size is negative.
    auto expect_sound = [](const ReadResult& result) {
      if (result.status == ReadStatus::kUnreadable || result.status == ReadStatus::kNotRead) {
        EXPECT_TRUE(result.members.empty());
      }
      for (const ContentsRecord& m : result.members) {
        EXPECT_EQ(std::string::npos, m.name_text().find_first_of("abcdefghijklmnopqrstuvwxyz"));
        EXPECT_GE(m.size, 0);
      }
    };
    // This covers each length from the empty file to one byte less than the whole. A cut may lose
    // members from the end, but may not alter or reorder those it keeps.
    for (size_t length = 0; length < c.bytes.size(); ++length) {
      ReadResult result = read_bytes(c.bytes.substr(0, length));
      expect_sound(result);
      ASSERT_TRUE(is_prefix(describe(result), members)) << "cut at " << length;
    }
    for (int i = 0; i < 3000; ++i) {
      std::string changed = c.bytes;
      // From one to four bytes are changed. Two changes may hit the same place, and a new value
      // may equal the old one.
      int changes = 1 + static_cast<int>(random() % 4);
      for (int k = 0; k < changes; ++k) {
        changed[random() % changed.size()] = static_cast<char>(random() & 0xff);
      }
      // The listing is not compared with the whole archive's here, as a changed byte can alter a
      // name or a size and still leave a valid header.
      ReadResult result = read_bytes(changed);
      expect_sound(result);
      // A damaged count or size must not make the reader produce more members than the file has
      // bytes.
      EXPECT_LE(result.members.size(), changed.size());
    }
  }
}

// What cbmconvert -v2 lists of one archive: each file's name as it shows it
// (upper-cased, without its ",type"), the bytes it writes, and how it ended.
struct CbmconvertListing {
  int status = 0;
  std::vector<std::string> members;
};

CbmconvertListing cbmconvert_listing(const std::string& option, const std::string& path) {
  testing::TempDir dir;
  CbmconvertListing listing;
  // It writes each file into the current directory.
  listing.status = run_shell("cd " + shell_quote(dir.path()) + " && cbmconvert -v2 " + option +
                             " " + shell_quote(path) + " > log 2>&1");
  std::string log = dir.read_file("log");
  std::string name;
  size_t at = 0;
  // The log is read line by line, with name carried from a line that announces a file to the later
  // line that gives its bytes. A file that is announced but has no such line is left out of the
  // members.
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    // A last line without a line feed still counts. The position then moves past the end of the
    // log, which ends the loop.
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(at, end - at);
    at = end + 1;
    unsigned bytes = 0;
    // The size must exceed 5 because the opening takes 3 characters and the closing 2, so at least
    // one is left for the name.
    if (line.rfind("  `", 0) == 0 && line.size() > 5 &&
        line.compare(line.size() - 2, 2, "':") == 0) {
      // For a line of 13 characters that holds budget,P between its marks, this takes 8 characters
      // from position 3. Cutting at the last comma leaves budget, which becomes BUDGET, and a
      // comma within a name is kept.
      name = line.substr(3, line.size() - 5);
      size_t comma = name.rfind(',');
      if (comma != std::string::npos) name.resize(comma);
      // toupper is undefined for negative values other than EOF, so the character goes through
      // unsigned char first.
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    } else if (std::sscanf(line.c_str(), " Writing %u bytes to", &bytes) == 1) {
      listing.members.push_back(name + " " + std::to_string(bytes));
    }
  }
  return listing;
}

// The archives the test writes, as cbmconvert lists them.
TEST(CommodoreCollectionTest, ArchivesTheTestWritesMatchCbmconvert) {
  if (!installed("cbmconvert")) {
    GTEST_SKIP() << "cbmconvert is not installed (.ci/run installs it)";
  }
  testing::TempDir dir;
  for (const SampleArchive& c : sample_archives()) {
    SCOPED_TRACE(c.what);
    // The same file is overwritten for each sample. It lies outside the directory cbmconvert
    // writes to, because cbmconvert_listing makes its own.
    dir.write_file("archive", c.bytes);
    CbmconvertListing listing = cbmconvert_listing(c.cbmconvert_option, dir.path() + "/archive");
    EXPECT_EQ(0, listing.status);
    // The lists are compared in order, names and sizes together.
    EXPECT_EQ(listing.members, describe(read_bytes(c.bytes)));
  }
}

// The archives of the real collection's Commodore section against
// cbmconvert, with the option of the format the reader tells, after exactly
// these differences:
// - cbmconvert 2.1.5 stops with a crash (a segmentation fault) at the first
//   squeezed or squashed (Huffman-coded) member: the files it listed before
//   are the first ones read;
// - cbmconvert takes any file for an Arkive (-k): it lists one file of a C64
//   program whose first byte, 1, counts one entry of type 0x08 (not a closed
//   file), which is not read as an Arkive;
// - of an SDA whose loader's line number is not its length (PROTM128.SDA)
//   cbmconvert lists nothing; it is read from the block where its archive
//   begins.
TEST(CommodoreCollectionTest, WalnutArchivesMatchCbmconvert) {
  // The macro has to expand to a string literal, as it is joined here with the literal next to it.
  const std::filesystem::path root = DUPSIFT_COLLECTIONS "/walnut/COMMODOR";
  if (!std::filesystem::is_directory(root)) {
    GTEST_SKIP() << "the walnut collection is not at " << root
                 << ": point the CMake cache variable DUPSIFT_COLLECTIONS at the directory that "
                    "holds it";
  }
  if (!installed("cbmconvert")) {
    GTEST_SKIP() << "cbmconvert is not installed (.ci/run installs it)";
  }
  // The value is the option with which cbmconvert reads the file although the reader tells another
  // format or none. A file that cbmconvert takes under any other foreign option fails the test.
  const std::map<std::string, std::string> taken_for_arkive_only_by_cbmconvert = {
      {"BIKERDAV", "-k"}, {"BUBBLE.BOB", "-k"}, {"CCGMSV7", "-k"}};
  // The value is the number of members the reader must find, as there is no listing to compare
  // with.
  const std::map<std::string, size_t> refused_by_cbmconvert = {{"PROTM128.SDA", 12}};
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    if (entry.is_regular_file()) paths.push_back(entry.path());
  }
  // A directory is iterated in no specified order, so sorting makes the failures come out in the
  // same order each run.
  std::sort(paths.begin(), paths.end());
  std::map<ArchiveFormat, int> compared;
  int crashed = 0;
  for (const std::filesystem::path& path : paths) {
    const std::string file = path.filename().string();
    SCOPED_TRACE(file);
    std::unique_ptr<FileSource> source = open_file_source(test_env(), path.string());
    ASSERT_TRUE(source);
    ArchiveFormat format = detect_format(*source);
    ReadResult result = read_archive(*source);
    // For a file of any other format this is empty. It then equals none of the options, and all
    // three runs check that cbmconvert doesn't read the file either.
    std::string ours = format == ArchiveFormat::kC64Arc   ? "-a"
                       : format == ArchiveFormat::kLynx   ? "-l"
                       : format == ArchiveFormat::kArkive ? "-k"
                                                          : "";
    for (const std::string option : {"-a", "-l", "-k"}) {
      CbmconvertListing listing = cbmconvert_listing(option, path.string());
      // An exit status of 0 is not enough, because a run that lists no file has not read an
      // archive.
      bool read_whole = listing.status == 0 && !listing.members.empty();
      if (option != ours) {
        auto other = taken_for_arkive_only_by_cbmconvert.find(file);
        if (read_whole) {
          EXPECT_TRUE(other != taken_for_arkive_only_by_cbmconvert.end() && other->second == option)
              << "cbmconvert " << option << " reads it";
        }
        // Under a foreign option there is nothing to compare, so the remaining checks are for the
        // format the reader detected.
        continue;
      }
      // A later cbmconvert that lists it must list what is read.
      if (refused_by_cbmconvert.count(file) != 0 && listing.members.empty()) {
        EXPECT_EQ(ReadStatus::kComplete, result.status);
        EXPECT_EQ(refused_by_cbmconvert.at(file), result.members.size());
        continue;
      }
      // A shell reports a command ended by a signal as 128 plus its number, and 11 is the
      // segmentation fault.
      if (listing.status == 128 + 11) {
        ++crashed;
        EXPECT_TRUE(is_prefix(listing.members, describe(result)));
        // The list must be strictly shorter: the member at which cbmconvert stopped has to be
        // among those the reader lists.
        EXPECT_LT(listing.members.size(), result.members.size());
        EXPECT_EQ(ReadStatus::kComplete, result.status);
        continue;
      }
      EXPECT_EQ(0, listing.status);
      EXPECT_EQ(ReadStatus::kComplete, result.status);
      EXPECT_EQ(listing.members, describe(result));
      // Crashed and refused files have left the loop body before this, so just the full
      // comparisons are counted.
      ++compared[format];
    }
  }
  // Without these three checks the test would pass on a directory that has no archive of some
  // format. Looking up a format that was never counted yields 0.
  EXPECT_GT(compared[ArchiveFormat::kC64Arc], 0);
  EXPECT_GT(compared[ArchiveFormat::kLynx], 0);
  EXPECT_GT(compared[ArchiveFormat::kArkive], 0);
  std::printf("compared with cbmconvert: %d C64 ARC, %d Lynx, %d Arkive; %d where it crashed\n",
              compared[ArchiveFormat::kC64Arc], compared[ArchiveFormat::kLynx],
              compared[ArchiveFormat::kArkive], crashed);
}

// No file of the other sections, CP/M and DOS archives and programs, is
// taken for a Commodore archive.
TEST(CommodoreCollectionTest, TheOtherWalnutSectionsHoldNoCommodoreArchive) {
  const std::filesystem::path root = DUPSIFT_COLLECTIONS "/walnut";
  if (!std::filesystem::is_directory(root)) {
    GTEST_SKIP() << "the walnut collection is not at " << root
                 << ": point the CMake cache variable DUPSIFT_COLLECTIONS at the directory that "
                    "holds it";
  }
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    std::string relative = std::filesystem::relative(entry.path(), root).string();
    // The path is taken relative to the collection so that the prefix test doesn't depend on where
    // the collection lies. The slash in the prefix keeps a sibling whose name merely begins with
    // COMMODOR in the test.
    if (!entry.is_regular_file() || relative.rfind("COMMODOR/", 0) == 0) continue;
    SCOPED_TRACE(relative);
    std::unique_ptr<FileSource> source = open_file_source(test_env(), entry.path().string());
    ASSERT_TRUE(source);
    // The three checks are asked directly and not through detect_format, so a false match shows
    // even where another format would be detected first.
    EXPECT_FALSE(looks_like_c64_arc(*source));
    EXPECT_FALSE(looks_like_lynx(*source));
    EXPECT_FALSE(looks_like_arkive(*source));
    ++files;
  }
  // Guards against passing on an empty or partly unpacked collection, where the loop would have
  // little to check.
  EXPECT_GT(files, 300);
}

}  // namespace
}  // namespace dupsift::builtin
