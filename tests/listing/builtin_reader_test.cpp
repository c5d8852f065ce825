// The builtin readers on archives made by the real archivers (zip, 7z, arj,
// tar, gzip), on archives of the DOS formats written by the test
// (support/stored_archives.h), on every cut and random damage of one archive
// of each format, and on the real collection beside the project.
#include "listing/builtin/builtin_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "db/records.h"
#include "support/builtin_reads.h"
#include "support/database_files.h"
#include "support/e2e.h"
#include "support/stored_archives.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace dupsift::builtin {
namespace {

using testing::describe;
using testing::installed;
using testing::read_bytes;
using testing::run_shell;
using testing::shell_quote;
using testing::Stamp;
using testing::StoredMember;

std::string stamp_text(const Stamp& s) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d.%02d", s.year, s.month, s.day, s.hour,
                s.minute, s.second);
  return text;
}

uint16_t dos_date(const Stamp& s) {
  return static_cast<uint16_t>(((s.year - 1980) << 9) | (s.month << 5) | s.day);
}
uint16_t dos_time(const Stamp& s) {
  return static_cast<uint16_t>((s.hour << 11) | (s.minute << 5) | (s.second / 2));
}
void put16(std::string* out, uint32_t v) {
  out->push_back(static_cast<char>(v & 0xff));
  out->push_back(static_cast<char>((v >> 8) & 0xff));
}
void put32(std::string* out, uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}
void poke16(std::string* bytes, size_t at, uint16_t v) {
  (*bytes)[at] = static_cast<char>(v & 0xff);
  (*bytes)[at + 1] = static_cast<char>(v >> 8);
}
uint32_t crc32(const std::string& bytes) {
  uint32_t c = 0xffffffffu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xffffffffu;
}

// Sets TZ for a test and puts the old value back afterwards.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

// A file of the tree the real archivers pack, stamped in UTC.
struct TreeFile {
  std::string name;
  size_t size;
  Stamp when;
};

// The names that the name rules meet: a directory, a name longer than 20
// characters, lower case, a blank, a directory with a dot and a name with
// several dots, a byte above 127 (an E with acute in code page 437) and a
// name in UTF-8.
const std::vector<TreeFile>& tree() {
  static const std::vector<TreeFile> files = {
      {"README.TXT", 6, {1994, 12, 31, 15, 30, 42}},
      {"DOCS/MANUAL.DOC", 5000, {2005, 1, 5, 12, 7, 10}},
      {"a_very_long_name_for_a_file.txt", 600, {2010, 6, 15, 23, 59, 58}},
      {"with blank.txt", 6, {1998, 1, 2, 3, 4, 6}},
      {"CMDOW-1_.8/cmdow.v1.exe", 3, {1999, 9, 9, 9, 9, 8}},
      {"caf\x82.txt", 4, {2001, 2, 3, 4, 5, 6}},
      {"r\xc3\xa9sum\xc3\xa9.txt", 7, {2002, 3, 4, 5, 6, 8}},
  };
  return files;
}
const char kTreeWords[] =
    "README.TXT DOCS a_very_long_name_for_a_file.txt 'with blank.txt' "
    "CMDOW-1_.8 caf*.txt r*sum*.txt";
// 7z keeps names in Unicode: it is given the UTF-8 name, not the CP437 one.
const char kUnicodeTreeWords[] =
    "README.TXT DOCS a_very_long_name_for_a_file.txt "
    "'with blank.txt' CMDOW-1_.8 r*sum*.txt";

// The tree's records in the order given to the archivers.
const std::vector<std::string> kTreeMembers = {
    "README.TXT 6 1994-12-31 15:30:42",
    "MANUAL.DOC 5000 2005-01-05 12:07:10",
    "A_VERY_LONG_NAME_FOR 600 2010-06-15 23:59:58",
    "WITH BLANK.TXT 6 1998-01-02 03:04:06",
    "CMDOW.V1.EXE 3 1999-09-09 09:09:08",
    "CAF\x82.TXT 4 2001-02-03 04:05:06",
    "R\xc3\xa9SUM\xc3\xa9.TXT 7 2002-03-04 05:06:08",
};
// Those of kUnicodeTreeWords, in the order 7z sorts them into (by path).
const std::vector<std::string> kSortedTreeMembers = {
    "CMDOW.V1.EXE 3 1999-09-09 09:09:08",
    "MANUAL.DOC 5000 2005-01-05 12:07:10",
    "README.TXT 6 1994-12-31 15:30:42",
    "A_VERY_LONG_NAME_FOR 600 2010-06-15 23:59:58",
    "R\xc3\xa9SUM\xc3\xa9.TXT 7 2002-03-04 05:06:08",
    "WITH BLANK.TXT 6 1998-01-02 03:04:06",
};

// Each record's time moved back five hours, as a zone of UTC-5 shows it.
std::vector<std::string> five_hours_earlier(const std::vector<std::string>& lines) {
  std::vector<std::string> moved;
  for (const std::string& line : lines) {
    size_t time_at = line.rfind(' ');
    size_t date_at = line.rfind(' ', time_at - 1);
    std::tm tm = {};
    std::sscanf(line.c_str() + date_at, " %d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                &tm.tm_hour, &tm.tm_min, &tm.tm_sec);
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    time_t t = timegm(&tm) - 5 * 3600;
    gmtime_r(&t, &tm);
    char text[64];
    std::snprintf(text, sizeof text, " %04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    moved.push_back(line.substr(0, date_at) + text);
  }
  return moved;
}

class BuiltinReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const TreeFile& file : tree()) {
      dir_.write_file("tree/" + file.name, std::string(file.size, 'x'));
      touch("tree/" + file.name, file.when);
    }
  }
  void touch(const std::string& relative, const Stamp& when) {
    ASSERT_EQ(0, run_shell("TZ=UTC touch -t " + stamp_text(when) + " " +
                           shell_quote(dir_.path() + "/" + relative)));
  }
  // Runs `command` in the tree in UTC; the bytes of the archive it makes.
  std::string make(const std::string& command, const std::string& archive) {
    EXPECT_EQ(0, run_shell("cd " + shell_quote(dir_.path() + "/tree") + " && TZ=UTC " + command +
                           " >/dev/null 2>&1"))
        << command;
    return dir_.read_file("tree/" + archive);
  }

  testing::TempDir dir_;
};

// Archives that store DOS times give the same fields in any zone; archives
// that store universal time give the local time of the zone.
TEST_F(BuiltinReaderTest, ArchivesOfTheRealArchiversGiveEveryFileEntry) {
  struct Case {
    const char* program;
    std::string command;
    std::string archive;
    bool universal_time;
    const std::vector<std::string>* members;
    int64_t directories;
  };
  std::string words = kTreeWords;
  auto seven = [](const std::string& type_and_archive) {
    return "LC_ALL=C.UTF-8 7z a " + type_and_archive + " " + kUnicodeTreeWords;
  };
  const Case cases[] = {
      {"zip", "zip -r -0 stored.zip " + words, "stored.zip", false, &kTreeMembers, 2},
      {"zip", "zip -r -9 deflated.zip " + words, "deflated.zip", false, &kTreeMembers, 2},
      // No extra fields: the same DOS fields without the Unix time field.
      {"zip", "zip -r -X plain.zip " + words, "plain.zip", false, &kTreeMembers, 2},
      {"zip", "zip -D -r nodirs.zip " + words, "nodirs.zip", false, &kTreeMembers, 0},
      {"7z", seven("-t7z seven.7z"), "seven.7z", true, &kSortedTreeMembers, 2},
      {"7z", seven("-ttar seven.tar"), "seven.tar", true, &kSortedTreeMembers, 2},
      {"tar", "tar -cf gnu.tar " + words, "gnu.tar", true, &kTreeMembers, 2},
      {"tar", "tar -czf gnu.tgz " + words, "gnu.tgz", true, &kTreeMembers, 2},
      {"arj",
       "arj a -r unix.arj README.TXT DOCS/MANUAL.DOC a_very_long_name_for_a_file.txt "
       "'with blank.txt' CMDOW-1_.8/cmdow.v1.exe caf*.txt r*sum*.txt",
       "unix.arj", true, &kTreeMembers, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    if (!installed(c.program)) {
      std::printf("%s is not installed; .ci/run installs it\n", c.program);
      continue;
    }
    std::string bytes = make(c.command, c.archive);
    ASSERT_FALSE(bytes.empty());
    {
      ScopedZone zone("UTC0");
      ReadResult result = read_bytes(bytes);
      EXPECT_EQ(ReadStatus::kComplete, result.status);
      EXPECT_EQ(*c.members, describe(result));
      EXPECT_EQ(c.directories, result.skipped_entries);
    }
    ScopedZone zone("EST5");
    EXPECT_EQ(c.universal_time ? five_hours_earlier(*c.members) : *c.members,
              describe(read_bytes(bytes)));
  }
}

// Where a ZIP entry of the central directory names `name`, the offset of
// its header.
size_t central_header_of(const std::string& zip, const std::string& name) {
  for (size_t at = zip.find("PK\x01\x02"); at != std::string::npos;
       at = zip.find("PK\x01\x02", at + 4)) {
    if (zip.compare(at + 46, name.size(), name) == 0) return at;
  }
  ADD_FAILURE() << name << " is not in the central directory";
  return 0;
}

// Month 0 and hour 24 are kept as they stand, not made into a valid date.
TEST_F(BuiltinReaderTest, ZipDatesAreKeptEvenWhereTheyAreNoValidDate) {
  if (!installed("zip")) GTEST_SKIP() << "zip is not installed (.ci/run installs it)";
  std::string zip =
      make("zip -0 patched.zip README.TXT a_very_long_name_for_a_file.txt", "patched.zip");
  size_t readme = central_header_of(zip, "README.TXT");
  poke16(&zip, readme + 12, dos_time({1994, 12, 31, 24, 0, 0}));
  size_t other = central_header_of(zip, "a_very_long_name_for_a_file.txt");
  poke16(&zip, other + 14, dos_date({1980, 0, 0, 0, 0, 0}));
  // The local headers too, for the reading without a central directory.
  poke16(&zip, 10, dos_time({1994, 12, 31, 24, 0, 0}));
  size_t second_local = zip.find("PK\x03\x04", 4);
  poke16(&zip, second_local + 12, dos_date({1980, 0, 0, 0, 0, 0}));

  ReadResult whole = read_bytes(zip);
  EXPECT_EQ(ReadStatus::kComplete, whole.status);
  const std::vector<std::string> expected = {"README.TXT 6 1994-12-31 24:00:00",
                                             "A_VERY_LONG_NAME_FOR 600 1980-00-00 23:59:58"};
  EXPECT_EQ(expected, describe(whole));
  // Without its end record the local headers give the same records.
  ReadResult cut = read_bytes(zip.substr(0, zip.size() - 1));
  EXPECT_EQ(ReadStatus::kDamaged, cut.status);
  EXPECT_EQ(expected, describe(cut));
}

// A ZIP written by the test: a central directory of the given entries (the
// local headers hold no data), an end record with `comment`, and `prefix`
// before it all.
struct ZipEntry {
  std::string name;
  uint64_t size;
  uint8_t host = 0;
  uint32_t attributes = 0;
};

std::string zip_of(const std::vector<ZipEntry>& entries, const std::string& comment = "",
                   const std::string& prefix = "", int stated_entries = -1) {
  std::string local = prefix;
  std::string central;
  for (const ZipEntry& e : entries) {
    bool large = e.size >= 0xffffffffu;
    std::string extra;
    if (large) {
      put16(&extra, 1);
      put16(&extra, 8);
      put32(&extra, static_cast<uint32_t>(e.size));
      put32(&extra, static_cast<uint32_t>(e.size >> 32));
    }
    uint32_t offset = static_cast<uint32_t>(local.size() - prefix.size());
    local += "PK\x03\x04";
    put16(&local, 20);
    put16(&local, 0);
    put16(&local, 0);
    put16(&local, dos_time({1994, 1, 2, 3, 4, 6}));
    put16(&local, dos_date({1994, 1, 2, 3, 4, 6}));
    put32(&local, 0);
    put32(&local, 0);
    put32(&local, large ? 0xffffffffu : static_cast<uint32_t>(e.size));
    put16(&local, static_cast<uint32_t>(e.name.size()));
    put16(&local, static_cast<uint32_t>(extra.size()));
    local += e.name + extra;
    central += "PK\x01\x02";
    put16(&central, (e.host << 8) | 20);
    put16(&central, 20);
    put16(&central, 0);
    put16(&central, 0);
    put16(&central, dos_time({1994, 1, 2, 3, 4, 6}));
    put16(&central, dos_date({1994, 1, 2, 3, 4, 6}));
    put32(&central, 0);
    put32(&central, 0);
    put32(&central, large ? 0xffffffffu : static_cast<uint32_t>(e.size));
    put16(&central, static_cast<uint32_t>(e.name.size()));
    put16(&central, static_cast<uint32_t>(extra.size()));
    put16(&central, 0);
    put16(&central, 0);
    put16(&central, 0);
    put32(&central, e.attributes);
    put32(&central, offset);
    central += e.name + extra;
  }
  uint32_t count = stated_entries < 0 ? static_cast<uint32_t>(entries.size())
                                      : static_cast<uint32_t>(stated_entries);
  std::string end = "PK\x05\x06";
  put16(&end, 0);
  put16(&end, 0);
  put16(&end, count);
  put16(&end, count);
  put32(&end, static_cast<uint32_t>(central.size()));
  put32(&end, static_cast<uint32_t>(local.size() - prefix.size()));
  put16(&end, static_cast<uint32_t>(comment.size()));
  return local + central + end + comment;
}

TEST(BuiltinZipTest, CentralDirectoryCases) {
  const std::vector<ZipEntry> dos = {{"DOCS\\", 0, 0, 0x10}, {"DOCS\\FILE.TXT", 12}};
  struct Case {
    const char* what;
    std::string zip;
    ReadStatus status;
    std::vector<std::string> members;
    int64_t skipped;
  };
  const Case cases[] = {
      {"backslash paths",
       zip_of(dos),
       ReadStatus::kComplete,
       {"FILE.TXT 12 1994-01-02 03:04:06"},
       1},
      {"slash and backslash paths, the last of either ending the directory",
       zip_of({{"top/docs\\file.txt", 12}, {"top\\docs/read.me", 3}, {"/", 1}}),
       ReadStatus::kComplete,
       {"FILE.TXT 12 1994-01-02 03:04:06", "READ.ME 3 1994-01-02 03:04:06"},
       1},
      {"a comment holding an end record's mark",
       zip_of(dos, std::string("PK\x05\x06", 4) + std::string(30, 'c')),
       ReadStatus::kComplete,
       {"FILE.TXT 12 1994-01-02 03:04:06"},
       1},
      {"a program before the archive",
       zip_of(dos, "", std::string(3000, 'M')),
       ReadStatus::kComplete,
       {"FILE.TXT 12 1994-01-02 03:04:06"},
       1},
      {"a Unix directory without its slash",
       zip_of({{"bin", 0, 3, 0040755u << 16}, {"x", 1}}),
       ReadStatus::kComplete,
       {"X 1 1994-01-02 03:04:06"},
       1},
      {"a size beyond 31 bits",
       zip_of({{"BIG.DAT", 5000000000ull}}),
       ReadStatus::kComplete,
       {"BIG.DAT 2147483647 1994-01-02 03:04:06"},
       0},
      {"more entries stated than held",
       zip_of(dos, "", "", 3),
       ReadStatus::kDamaged,
       {"FILE.TXT 12 1994-01-02 03:04:06"},
       1},
      {"no entries", zip_of({}), ReadStatus::kComplete, {}, 0},
      {"an end record alone, cut",
       std::string("PK\x05\x06", 4) + std::string(10, '\0'),
       ReadStatus::kUnreadable,
       {},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReadResult result = read_bytes(c.zip);
    EXPECT_EQ(c.status, result.status);
    EXPECT_EQ(c.members, describe(result));
    EXPECT_EQ(c.skipped, result.skipped_entries);
  }
}

// The DOS members the test writes in the formats no Debian program makes;
// the second and third carry dates that are no valid date.
const std::vector<StoredMember>& dos_members() {
  static const std::vector<StoredMember> members = {
      {"README.TXT", "hello\n", {1994, 12, 31, 15, 30, 42}},
      {"DOCS\\MANUAL.DOC", std::string(5000, 'm'), {1980, 0, 0, 24, 0, 0}},
      {"progra\x82.txt", std::string(600, 'l'), {2010, 13, 31, 23, 63, 62}},
  };
  return members;
}

TEST(BuiltinDosFormatTest, StoredDosFieldsAreKeptInAnyZone) {
  std::vector<StoredMember> flat = dos_members();
  flat[1].name = "MANUAL.DOC";
  struct Case {
    const char* format;
    std::string bytes;
  };
  const Case cases[] = {
      {"LZH", testing::lzh_archive(dos_members())},
      {"RAR", testing::rar_archive(dos_members())},
      {"ARC", testing::arc_archive(flat)},
  };
  const std::vector<std::string> expected = {"README.TXT 6 1994-12-31 15:30:42",
                                             "MANUAL.DOC 5000 1980-00-00 24:00:00",
                                             "PROGRA\x82.TXT 600 2010-13-31 23:63:62"};
  for (const char* zone : {"UTC0", "EST5EDT", "Asia/Kolkata"}) {
    ScopedZone scoped(zone);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.format) + " in " + zone);
      ReadResult result = read_bytes(c.bytes);
      EXPECT_EQ(ReadStatus::kComplete, result.status);
      EXPECT_EQ(expected, describe(result));
    }
  }
}

// A cabinet of one uncompressed folder holding `members` (no checksums), as
// Microsoft's CAB format lays it out.
std::string cabinet_of(const std::vector<StoredMember>& members) {
  std::string files;
  std::string data;
  for (const StoredMember& m : members) {
    put32(&files, static_cast<uint32_t>(m.data.size()));
    put32(&files, static_cast<uint32_t>(data.size()));
    put16(&files, 0);
    put16(&files, dos_date(m.when));
    put16(&files, dos_time(m.when));
    put16(&files, 0x20);
    files += m.name + std::string(1, '\0');
    data += m.data;
  }
  const uint32_t header_size = 36;
  const uint32_t folder_size = 8;
  uint32_t data_start = header_size + folder_size + static_cast<uint32_t>(files.size());
  std::string cab = "MSCF";
  put32(&cab, 0);
  put32(&cab, data_start + 8 + static_cast<uint32_t>(data.size()));
  put32(&cab, 0);
  put32(&cab, header_size + folder_size);
  put32(&cab, 0);
  cab += "\x03\x01";
  put16(&cab, 1);
  put16(&cab, static_cast<uint32_t>(members.size()));
  put16(&cab, 0);
  put16(&cab, 0);
  put16(&cab, 0);
  put32(&cab, data_start);
  put16(&cab, 1);
  put16(&cab, 0);
  cab += files;
  put32(&cab, 0);
  put16(&cab, static_cast<uint32_t>(data.size()));
  put16(&cab, static_cast<uint32_t>(data.size()));
  return cab + data;
}

// libarchive turns a cabinet's DOS times into universal time through the
// zone, and the reader turns them back: valid times come out as stored.
TEST(BuiltinDosFormatTest, CabinetTimesAreTheStoredOnes) {
  const std::vector<StoredMember> members = {
      {"README.TXT", "hello\n", {1994, 12, 31, 15, 30, 42}},
      {"DOCS\\manual.doc", std::string(5000, 'm'), {2005, 7, 5, 12, 7, 10}},
  };
  for (const char* zone : {"UTC0", "EST5EDT"}) {
    ScopedZone scoped(zone);
    SCOPED_TRACE(zone);
    ReadResult result = read_bytes(cabinet_of(members));
    EXPECT_EQ(ReadStatus::kComplete, result.status);
    EXPECT_EQ((std::vector<std::string>{"README.TXT 6 1994-12-31 15:30:42",
                                        "MANUAL.DOC 5000 2005-07-05 12:07:10"}),
              describe(result));
  }
}

// An ARJ from a DOS host holds DOS fields: Debian's arj writes a Unix one,
// which the test turns into a DOS one (host 0, DOS time, header CRC anew).
TEST_F(BuiltinReaderTest, ArjFromADosHostKeepsItsDosFields) {
  if (!installed("arj")) GTEST_SKIP() << "arj is not installed (.ci/run installs it)";
  std::string arj = make("arj a dos.arj README.TXT", "dos.arj");
  size_t header = arj.find("\x60\xea", 4);  // the local header after the main one
  ASSERT_NE(std::string::npos, header);
  size_t size = static_cast<unsigned char>(arj[header + 2]) |
                (static_cast<unsigned char>(arj[header + 3]) << 8);
  size_t basic = header + 4;
  arj[basic + 3] = 0;
  poke16(&arj, basic + 8, dos_time({1994, 12, 31, 24, 0, 0}));
  poke16(&arj, basic + 10, dos_date({1994, 0, 31, 0, 0, 0}));
  std::string crc;
  put32(&crc, crc32(arj.substr(basic, size)));
  arj.replace(basic + size, 4, crc);
  ScopedZone zone("EST5");
  ReadResult result = read_bytes(arj);
  EXPECT_EQ(ReadStatus::kComplete, result.status);
  EXPECT_EQ(std::vector<std::string>{"README.TXT 6 1994-00-31 24:00:00"}, describe(result));
  // A wrong header CRC is damage: nothing after it is read.
  arj[basic + 3] = 1;
  EXPECT_EQ(ReadStatus::kUnreadable, read_bytes(arj).status);
}

TEST(BuiltinFormatTest, FilesOfNoFormatWeReadAreNotRead) {
  const char* cases[] = {"", "hello, world\n", "\x02\x03\xc5\x82\x07!",  // a C64 ARC header, cut
                         "ZOO 2.10 Archive.\x1a", "\x1a\x0c"};
  for (const char* bytes : cases) {
    SCOPED_TRACE(bytes);
    ReadResult result = read_bytes(bytes);
    EXPECT_EQ(ReadStatus::kNotRead, result.status);
    EXPECT_TRUE(result.members.empty());
  }
}

// The characters a member name may not hold: a CP/M name may hold a slash
// and a Commodore name a slash or a backslash, which are no path there.
constexpr char kNotInNames[] = "abcdefghijklmnopqrstuvwxyz/\\";
constexpr char kNotInCpmNames[] = "abcdefghijklmnopqrstuvwxyz\\";
constexpr char kNotInCommodoreNames[] = "abcdefghijklmnopqrstuvwxyz";

// What must hold for any input: names as the rules leave them, no members
// where the status says none were read, no more members than bytes.
void expect_sound(const ReadResult& result, size_t input_size,
                  const char* forbidden = kNotInNames) {
  if (result.status == ReadStatus::kUnreadable || result.status == ReadStatus::kNotRead) {
    EXPECT_TRUE(result.members.empty());
  }
  EXPECT_LE(result.members.size(), input_size);
  for (const ContentsRecord& m : result.members) {
    std::string name = m.name_text();
    EXPECT_LE(name.size(), 20u);
    EXPECT_EQ(std::string::npos, name.find_first_of(forbidden)) << name;
    EXPECT_GE(m.size, 0);
  }
}

bool is_prefix(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// Every cut of one archive per format, and random byte changes: no crash,
// and what is read before the damage is what the whole archive holds.
TEST_F(BuiltinReaderTest, DamagedArchivesKeepWhatCameBeforeTheDamage) {
  struct Case {
    const char* program;  // nullptr: written by the test
    std::string command;
    std::string archive;
    int lost_without_last_byte;  // -1: all
  };
  const Case cases[] = {
      {"zip", "zip -r -9 a.zip README.TXT DOCS 'with blank.txt'", "a.zip", 0},
      {"arj", "arj a a.arj README.TXT DOCS/MANUAL.DOC", "a.arj", 0},
      {"7z", "7z a -t7z a.7z README.TXT DOCS", "a.7z", -1},
      {"tar", "tar -cf a.tar README.TXT DOCS", "a.tar", 0},
      {"tar", "tar -czf a.tgz README.TXT DOCS", "a.tgz", -1},
      {nullptr, "LZH", "", 0},
      {nullptr, "RAR", "", 0},
      {nullptr, "ARC", "", 0},
      // The last member's data is cut with its last byte.
      {nullptr, "LBR", "", 1},
      {nullptr, "ZOO", "", 0},
      {nullptr, "ARC after a byte", "", 0},
      {nullptr, "LZH after a program", "", 0},
      {nullptr, "RAR 5", "", 0},
  };
  std::vector<StoredMember> flat = dos_members();
  flat[1].name = "MANUAL.DOC";
  const std::vector<testing::LibraryMember> library = {
      {"README  TXT", "hello\n", 4536, 0, 0, 0},
      {"A-B     CZM",
       std::string("\x76\xfe"
                   "A/B.COM\0# \0\x05",
                   14) +
           std::string(300, 'c'),
       0, 100},
      {"MANUAL  DOC", std::string(5000, 'm')},
  };
  const std::string program = "MZ" + std::string(3000, '\x90');
  std::mt19937 random(17);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    std::string bytes;
    if (c.program == nullptr) {
      const std::string& format = c.command;
      bytes = format == "LZH"                ? testing::lzh_archive(dos_members())
              : format == "RAR"              ? testing::rar_archive(dos_members())
              : format == "ARC"              ? testing::arc_archive(flat)
              : format == "LBR"              ? testing::lbr_library(library)
              : format == "ZOO"              ? testing::zoo_archive(dos_members())
              : format == "RAR 5"            ? testing::rar5_archive(dos_members())
              : format == "ARC after a byte" ? std::string(1, '\0') + testing::arc_archive(flat)
                                             : program + testing::lzh_archive(dos_members());
    } else if (!installed(c.program)) {
      std::printf("%s is not installed; .ci/run installs it\n", c.program);
      continue;
    } else {
      bytes = make(c.command, c.archive);
    }
    ReadResult whole = read_bytes(bytes);
    ASSERT_EQ(ReadStatus::kComplete, whole.status);
    ASSERT_FALSE(whole.members.empty());
    std::vector<std::string> members = describe(whole);
    const char* not_in_names = c.command == "LBR" ? kNotInCpmNames : kNotInNames;
    for (size_t length = 0; length < bytes.size(); ++length) {
      std::string cut = bytes.substr(0, length);
      ReadResult result = read_bytes(cut);
      expect_sound(result, cut.size(), not_in_names);
      ASSERT_TRUE(is_prefix(describe(result), members)) << "cut at " << length;
      if (length == bytes.size() - 1) {
        EXPECT_EQ(c.lost_without_last_byte < 0 ? 0u : members.size() - c.lost_without_last_byte,
                  result.members.size());
      }
    }
    for (int i = 0; i < 2000; ++i) {
      std::string changed = bytes;
      int changes = 1 + static_cast<int>(random() % 4);
      for (int k = 0; k < changes; ++k) {
        changed[random() % changed.size()] = static_cast<char>(random() & 0xff);
      }
      expect_sound(read_bytes(changed), changed.size(), not_in_names);
    }
  }
}

// The real CP/M collection beside the project: every file read without a
// The real CP/M collection beside the project: every file read without a
// fault, and every ARC, ARK, LZH, LBR and ZIP read whole but for the one
// whose header chain is damaged; the Commodore section's ARC and ARK files
// are Commodore archives.
TEST(BuiltinCollectionTest, TheWalnutSectionsAreReadOrRefused) {
  const std::filesystem::path root = DUPSIFT_COLLECTIONS "/walnut";
  if (!std::filesystem::is_directory(root)) {
    GTEST_SKIP() << "the walnut collection is not at " << root
                 << ": point the CMake cache variable DUPSIFT_COLLECTIONS at the directory that "
                    "holds it";
  }
  int commodore = 0;
  int archives = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::string relative = std::filesystem::relative(entry.path(), root).string();
    SCOPED_TRACE(relative);
    std::string extension = entry.path().extension().string();
    ReadResult result = read_archive_file(test_env(), entry.path().string());
    bool commodore_section = relative.rfind("COMMODOR/", 0) == 0;
    if (commodore_section) {
      expect_sound(result, entry.file_size(), kNotInCommodoreNames);
    } else if (extension == ".LBR") {
      expect_sound(result, entry.file_size(), kNotInCpmNames);
    } else {
      expect_sound(result, entry.file_size());
    }
    bool archive = extension == ".ARC" || extension == ".ARK" || extension == ".LZH" ||
                   extension == ".ZIP" || extension == ".LBR";
    if (commodore_section) {
      if (extension == ".ARC" || extension == ".ARK") {
        ++commodore;
        EXPECT_EQ(ReadStatus::kComplete, result.status);
        EXPECT_FALSE(result.members.empty());
      }
    } else if (relative == "BEEHIVE/UTILITYS/FATCAT24.ARC") {
      EXPECT_EQ(ReadStatus::kDamaged, result.status);
      EXPECT_EQ(13u, result.members.size());
    } else if (archive) {
      ++archives;
      EXPECT_EQ(ReadStatus::kComplete, result.status);
      EXPECT_FALSE(result.members.empty());
    }
  }
  EXPECT_GT(commodore, 0);
  EXPECT_GT(archives, 0);

  // Members without a date and odd CP/M stamps stay as stored.
  ReadResult undated = read_archive_file(test_env(), (root / "OSBORNE/BULLET80.ZIP").string());
  EXPECT_EQ((std::vector<std::string>{"BULLET80.CAL 4736 1980-00-00 00:00:00",
                                      "BULLET80.DOC 5504 1980-00-00 00:00:00"}),
            describe(undated));
  ReadResult lzh =
      read_archive_file(test_env(), (root / "ENTERPRS/CPM/TERMS/BOZBBS08.LZH").string());
  ASSERT_FALSE(lzh.members.empty());
  EXPECT_EQ("ADDUSER.COM 8960 2073-04-17 00:00:00", describe(lzh.members[0]));
}

// Worker threads read archives at once (ListJobs); each must get what a
// read alone gets.
TEST(BuiltinCollectionTest, ReadsOnSeveralThreadsGiveWhatOneThreadGets) {
  const std::filesystem::path root = DUPSIFT_COLLECTIONS "/walnut";
  if (!std::filesystem::is_directory(root)) {
    GTEST_SKIP() << "the walnut collection is not at " << root
                 << ": point the CMake cache variable DUPSIFT_COLLECTIONS at the directory that "
                    "holds it";
  }
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) paths.push_back(entry.path().string());
  }
  auto summary = [](const ReadResult& result) {
    std::string text = std::to_string(static_cast<int>(result.status)) + " " +
                       std::to_string(result.skipped_entries);
    for (const std::string& line : describe(result)) text += "\n" + line;
    return text;
  };
  std::vector<std::string> alone;
  for (const std::string& path : paths)
    alone.push_back(summary(read_archive_file(test_env(), path)));
  constexpr size_t kThreads = 8;
  std::vector<std::vector<std::string>> together(kThreads, std::vector<std::string>(paths.size()));
  std::vector<std::thread> threads;
  for (size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread starts at another archive, so that different formats
      // are read at the same time.
      for (size_t i = 0; i < paths.size(); ++i) {
        size_t k = (i + t * paths.size() / kThreads) % paths.size();
        together[t][k] = summary(read_archive_file(test_env(), paths[k]));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t t = 0; t < kThreads; ++t) EXPECT_EQ(alone, together[t]) << "thread " << t;
}

// zipinfo's decimal times (-T) show the stored fields as they stand, so the
// ZIPs of the collection must give exactly its entries.
TEST(BuiltinCollectionTest, WalnutZipsMatchZipinfo) {
  const std::filesystem::path root = DUPSIFT_COLLECTIONS "/walnut";
  if (!std::filesystem::is_directory(root)) {
    GTEST_SKIP() << "the walnut collection is not at " << root
                 << ": point the CMake cache variable DUPSIFT_COLLECTIONS at the directory that "
                    "holds it";
  }
  if (!installed("zipinfo")) GTEST_SKIP() << "zipinfo is not installed (Debian package unzip)";
  testing::TempDir dir;
  int compared = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".ZIP") continue;
    SCOPED_TRACE(entry.path().string());
    ASSERT_EQ(0, run_shell("zipinfo -T " + shell_quote(entry.path().string()) + " > " +
                           shell_quote(dir.path() + "/listing") + " 2>&1"));
    std::vector<std::string> expected;
    std::string listing = dir.read_file("listing");
    size_t at = 0;
    while (at < listing.size()) {
      size_t end = listing.find('\n', at);
      if (end == std::string::npos) end = listing.size();
      std::string line = listing.substr(at, end - at);
      at = end + 1;
      char size[32], when[32];
      int consumed = 0;
      if (std::sscanf(line.c_str(), "%*s %*s %*s %31s %*s %*s %31s %n", size, when, &consumed) !=
              2 ||
          consumed == 0 || std::strlen(when) != 15) {
        continue;
      }
      std::string path = line.substr(static_cast<size_t>(consumed));
      if (path.empty() || path.back() == '/') continue;
      ContentsRecord m = make_member(path, std::strtoull(size, nullptr, 10));
      std::string w = when;
      expected.push_back(m.name_text() + " " + size + " " + w.substr(0, 4) + "-" + w.substr(4, 2) +
                         "-" + w.substr(6, 2) + " " + w.substr(9, 2) + ":" + w.substr(11, 2) + ":" +
                         w.substr(13, 2));
    }
    EXPECT_EQ(expected, describe(read_archive_file(test_env(), entry.path().string())));
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace dupsift::builtin

namespace dupsift::builtin {
namespace {

// nomarch -lvU shows each ARC member as stored but for bit 7 of its name,
// which it clears, and the seconds, which it leaves out; and it finds an
// archive after at most three leading bytes (the readers: within 64 KiB).
std::vector<std::string> nomarch_members(const std::string& path, const testing::TempDir& dir) {
  EXPECT_EQ(0, run_shell("nomarch -lvU " + shell_quote(path) + " > " +
                         shell_quote(dir.path() + "/nomarch") + " 2>/dev/null || true"));
  std::vector<std::string> lines;
  std::string listing = dir.read_file("nomarch");
  size_t at = 0;
  while (at < listing.size()) {
    size_t end = listing.find('\n', at);
    if (end == std::string::npos) end = listing.size();
    std::string line = listing.substr(at, end - at);
    at = end + 1;
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string name = line.substr(0, line.find_last_not_of(' ', tab - 1) + 1);
    size_t after_method = line.find('\t', tab + 1);
    if (after_method == std::string::npos) continue;
    long long packed = 0, size = 0;
    char date[16], time[8];
    unsigned crc = 0;
    if (std::sscanf(line.c_str() + after_method, "%lld %lld %15s %7s %x", &packed, &size, date,
                    time, &crc) != 5) {
      continue;
    }
    ContentsRecord m = make_member(name, static_cast<uint64_t>(size));
    char text[96];
    std::snprintf(text, sizeof text, " %d %s %s %04X", m.size, date, time, crc);
    lines.push_back(m.name_text() + text);
  }
  return lines;
}

// The reader's members as nomarch shows them.
std::vector<std::string> as_nomarch_shows(const ReadResult& result) {
  std::vector<std::string> lines;
  for (ContentsRecord m : result.members) {
    for (char& c : m.name) c = static_cast<char>(c & 0x7f);
    char text[96];
    std::snprintf(text, sizeof text, " %d %04d-%02d-%02d %02d:%02d %04X", m.size, m.year, m.month,
                  m.day, m.hour, m.minute, m.crc);
    lines.push_back(m.name_text() + text);
  }
  return lines;
}

TEST(BuiltinArcTest, ArcArchivesMatchNomarch) {
  if (!installed("nomarch")) GTEST_SKIP() << "nomarch is not installed (.ci/run installs it)";
  testing::TempDir dir;
  std::vector<StoredMember> members = dos_members();
  members[1].name = "MANUAL.DOC";
  members[2].name = "PROGRAM.TXT";
  std::string arc = testing::arc_archive(members);
  // A byte before the first header, as some archives of real collections
  // hold, and a self-extracting archive's three bytes of a jump.
  dir.write_file("made.arc", arc);
  dir.write_file("byte.ark", std::string(1, '\0') + arc);
  dir.write_file("jump.arc", std::string("\xe9\x10\x00", 3) + arc);
  std::vector<std::string> paths = {dir.path() + "/made.arc", dir.path() + "/byte.ark",
                                    dir.path() + "/jump.arc"};
  const std::filesystem::path root = DUPSIFT_COLLECTIONS "/walnut";
  if (std::filesystem::is_directory(root)) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      std::string extension = entry.path().extension().string();
      std::string relative = std::filesystem::relative(entry.path(), root).string();
      if (entry.is_regular_file() && (extension == ".ARC" || extension == ".ARK") &&
          relative.rfind("COMMODOR/", 0) != 0) {
        paths.push_back(entry.path().string());
      }
    }
  } else {
    std::printf("the walnut collection is not at %s: only the test's archives are compared\n",
                root.string().c_str());
  }
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    ReadResult result = read_archive_file(test_env(), path);
    EXPECT_EQ(CrcKind::kCrc16, result.crc_kind);
    EXPECT_EQ(nomarch_members(path, dir), as_nomarch_shows(result));
  }
}

// Self-extracting archives and archives after other bytes: each reader
// finds its archive within the first 64 KiB.
TEST_F(BuiltinReaderTest, ArchivesAfterAStubAreRead) {
  std::vector<StoredMember> flat = dos_members();
  flat[1].name = "MANUAL.DOC";
  const std::string arc = testing::arc_archive(flat);
  const std::string lzh = testing::lzh_archive(dos_members());
  const std::string program = "MZ" + std::string(3000, '\x90');
  const std::string far_program = "MZ" + std::string(70000, '\x90');
  const std::vector<std::string> three = {"README.TXT 6 1994-12-31 15:30:42",
                                          "MANUAL.DOC 5000 1980-00-00 24:00:00",
                                          "PROGRA\x82.TXT 600 2010-13-31 23:63:62"};
  struct Case {
    const char* what;
    std::string bytes;
    ReadStatus status;
    std::vector<std::string> members;
  };
  std::vector<Case> cases = {
      {"ARC after one byte", std::string(1, '\0') + arc, ReadStatus::kComplete, three},
      {"ARC after a program", program + arc, ReadStatus::kComplete, three},
      {"ARC after a program, damaged", program + arc.substr(0, 40), ReadStatus::kNotRead, {}},
      {"LZH after a program", program + lzh, ReadStatus::kComplete, three},
      {"LZH after a program, damaged",
       program + lzh.substr(0, lzh.size() - 700),
       ReadStatus::kDamaged,
       {three[0], three[1]}},
      {"LZH after bytes that are no program",
       std::string(3000, '\x90') + lzh,
       ReadStatus::kNotRead,
       {}},
      {"LZH beyond the first 64 KiB", far_program + lzh, ReadStatus::kNotRead, {}},
      // A Commodore self-extracting LHA: a C128 or C64 BASIC loader first.
      {"LZH after a C128 loader", "\x01\x1c" + std::string(3709, '\x90') + lzh,
       ReadStatus::kComplete, three},
      {"LZH after a C64 loader", "\x01\x08" + std::string(900, '\x90') + lzh, ReadStatus::kComplete,
       three},
      {"a program alone", program, ReadStatus::kNotRead, {}},
  };
  if (installed("arj")) {
    std::string arj = make("arj a dos.arj README.TXT", "dos.arj");
    cases.push_back({"ARJ after a program",
                     program + arj,
                     ReadStatus::kComplete,
                     {"README.TXT 6 1994-12-31 15:30:42"}});
  }
  if (installed("zip")) {
    // A ZIP whose offsets count from where its data begins, its central
    // directory cut away: the local headers are walked from the first.
    std::string zip = make("zip -0 -X plain.zip README.TXT", "plain.zip");
    std::string local_only = zip.substr(0, zip.find("PK\x01\x02"));
    cases.push_back({"ZIP after a program",
                     program + zip,
                     ReadStatus::kComplete,
                     {"README.TXT 6 1994-12-31 15:30:42"}});
    cases.push_back({"ZIP after a program without its directory",
                     program + local_only,
                     ReadStatus::kDamaged,
                     {"README.TXT 6 1994-12-31 15:30:42"}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReadResult result = read_bytes(c.bytes);
    EXPECT_EQ(c.status, result.status);
    EXPECT_EQ(c.members, describe(result));
  }
}

// Each member keeps the CRC its format records, and the result says which
// kind they are.
TEST_F(BuiltinReaderTest, MembersKeepTheCrcTheirFormatRecords) {
  const std::string hello = "hello\n";
  const std::vector<StoredMember> one = {{"README.TXT", hello, {1994, 12, 31, 15, 30, 42}}};
  uint16_t crc16 = 0;
  for (unsigned char byte : hello) {
    crc16 ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc16 = (crc16 & 1) ? (crc16 >> 1) ^ 0xA001 : crc16 >> 1;
  }
  struct Case {
    const char* what;
    std::string bytes;
    CrcKind kind;
    uint32_t crc;
  };
  std::vector<Case> cases = {
      {"ARC", testing::arc_archive(one), CrcKind::kCrc16, crc16},
      {"LZH", testing::lzh_archive(one), CrcKind::kCrc16, crc16},
      {"ZOO", testing::zoo_archive(one), CrcKind::kCrc16, crc16},
      {"RAR", testing::rar_archive(one), CrcKind::kCrc32, crc32(hello)},
      {"RAR 5", testing::rar5_archive(one), CrcKind::kCrc32, crc32(hello)},
      {"LBR", testing::lbr_library({{"README  TXT", hello}}), CrcKind::kNone, 0},
      {"CAB", cabinet_of(one), CrcKind::kNone, 0},
  };
  dir_.write_file("tree/hello.txt", hello);
  struct Made {
    const char* program;
    const char* command;
    const char* archive;
    CrcKind kind;
  };
  const Made made[] = {
      {"zip", "zip -9 a.zip hello.txt", "a.zip", CrcKind::kCrc32},
      {"arj", "arj a a.arj hello.txt", "a.arj", CrcKind::kCrc32},
      // 7Z's CRCs are those of the members' data.
      {"7z", "7z a -t7z a.7z hello.txt", "a.7z", CrcKind::kCrc32},
      // Data that cannot be read without the password give no CRC.
      {"7z", "7z a -t7z -psecret e.7z hello.txt", "e.7z", CrcKind::kNone},
      // Nor data that unpack to more than 64 MiB and 256 times the archive.
      {"7z", "head -c 70000000 /dev/zero > zeros.bin && 7z a -t7z z.7z zeros.bin", "z.7z",
       CrcKind::kNone},
      {"tar", "tar -cf a.tar hello.txt", "a.tar", CrcKind::kNone},
  };
  for (const Made& m : made) {
    if (!installed(m.program)) continue;
    cases.push_back({m.archive, make(m.command, m.archive), m.kind,
                     m.kind == CrcKind::kNone ? 0 : crc32(hello)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReadResult result = read_bytes(c.bytes);
    ASSERT_EQ(ReadStatus::kComplete, result.status);
    ASSERT_EQ(1u, result.members.size());
    EXPECT_EQ(c.kind, result.crc_kind);
    EXPECT_EQ(c.crc, result.members[0].crc);
  }
}

// A RAR 5 member keeps the CRC-32 its file header records, also where its
// data do not match it (the data are not read); a header whose own CRC-32
// does not match ends the archive as damaged after the members before it.
TEST(BuiltinRar5Test, MembersKeepTheCrcTheirHeadersRecord) {
  ScopedZone utc("UTC");
  const std::vector<StoredMember> members = {
      {"README.TXT", "hello\n", {1994, 12, 31, 15, 30, 43}},
      {"DOCS/ORDER.FRM", "order\r\n", {2001, 2, 3, 4, 5, 6}}};
  const std::string archive = testing::rar5_archive(members);
  const std::vector<std::string> listed = {"README.TXT 6 1994-12-31 15:30:43",
                                           "ORDER.FRM 7 2001-02-03 04:05:06"};
  const std::vector<uint32_t> crcs = {crc32("hello\n"), crc32("order\r\n")};

  ReadResult whole = read_bytes(archive);
  ASSERT_EQ(ReadStatus::kComplete, whole.status);
  EXPECT_EQ(listed, describe(whole));
  EXPECT_EQ(CrcKind::kCrc32, whole.crc_kind);
  for (size_t i = 0; i < crcs.size(); ++i) EXPECT_EQ(crcs[i], whole.members[i].crc) << i;

  std::string changed_data = archive;
  changed_data[archive.find("order")] = 'O';
  ReadResult unmatched = read_bytes(changed_data);
  ASSERT_EQ(ReadStatus::kComplete, unmatched.status);
  EXPECT_EQ(listed, describe(unmatched));
  EXPECT_EQ(CrcKind::kCrc32, unmatched.crc_kind);
  EXPECT_EQ(crcs[1], unmatched.members[1].crc);

  std::string changed_header = archive;
  changed_header[archive.find("DOCS/ORDER.FRM")] = 'X';
  ReadResult damaged = read_bytes(changed_header);
  EXPECT_EQ(ReadStatus::kDamaged, damaged.status);
  EXPECT_EQ(std::vector<std::string>{listed[0]}, describe(damaged));
  EXPECT_EQ(CrcKind::kCrc32, damaged.crc_kind);
  EXPECT_EQ(crcs[0], damaged.members[0].crc);
}

}  // namespace
}  // namespace dupsift::builtin

namespace dupsift::builtin {
namespace {

// A file of `size` bytes that holds `pieces` at their offsets and zero bytes
// everywhere else (a sparse file), which counts what is read of it.
class SparseSource : public ByteSource {
 public:
  SparseSource(int64_t size, std::vector<std::pair<int64_t, std::string>> pieces)
      : size_(size), pieces_(std::move(pieces)) {}
  int64_t size() const override { return size_; }
  size_t read_at(int64_t offset, void* buffer, size_t count) override {
    if (offset < 0 || offset >= size_) return 0;
    count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), size_ - offset));
    largest_read_ = std::max(largest_read_, count);
    total_read_ += count;
    char* out = static_cast<char*>(buffer);
    std::memset(out, 0, count);
    for (const auto& [at, bytes] : pieces_) {
      int64_t from = std::max(at, offset);
      int64_t to = std::min<int64_t>(at + static_cast<int64_t>(bytes.size()),
                                     offset + static_cast<int64_t>(count));
      if (from < to) {
        std::memcpy(out + (from - offset), bytes.data() + (from - at),
                    static_cast<size_t>(to - from));
      }
    }
    return count;
  }
  size_t largest_read() const { return largest_read_; }
  uint64_t total_read() const { return total_read_; }

 private:
  int64_t size_;
  std::vector<std::pair<int64_t, std::string>> pieces_;
  size_t largest_read_ = 0;
  uint64_t total_read_ = 0;
};

// What a header claims bounds nothing: the directory is read in pieces, and
// the members are those of the entries the file holds.
TEST(BuiltinZipTest, ClaimedDirectorySizesCostOnlyWhatTheFileHolds) {
  constexpr int64_t kGiB = 1024 * 1024 * 1024;
  constexpr size_t kMostRead = 64 * 1024 * 1024;
  const std::vector<ZipEntry> entries = {{"A.TXT", 1}, {"B.TXT", 2}, {"C.TXT", 3}};
  const std::vector<std::string> members = {
      "A.TXT 1 1994-01-02 03:04:06", "B.TXT 2 1994-01-02 03:04:06", "C.TXT 3 1994-01-02 03:04:06"};
  std::string zip = zip_of(entries);
  size_t directory = zip.find("PK\x01\x02");
  size_t end_record = zip.find("PK\x05\x06");
  std::string archive = zip.substr(0, end_record);

  // A 4 GB file whose end record claims 65,535 entries in a directory of
  // nearly 4 GB that begins where the real one does.
  std::string end = "PK\x05\x06";
  put32(&end, 0);
  put16(&end, 0xffff);
  put16(&end, 0xffff);
  put32(&end, 0xfffff000u);
  put32(&end, static_cast<uint32_t>(directory));
  put16(&end, 0);
  SparseSource sparse(4 * kGiB, {{0, archive}, {4 * kGiB - 22, end}});
  ReadResult result = read_archive(sparse);
  EXPECT_EQ(ReadStatus::kDamaged, result.status);
  EXPECT_EQ(members, describe(result));
  EXPECT_LE(sparse.largest_read(), kMostRead);
  EXPECT_LE(sparse.total_read(), kMostRead);

  // A ZIP64 end record claiming a directory of 64 GB and 2^40 entries.
  std::string zip64 = archive;
  size_t record_at = zip64.size();
  zip64 += "PK\x06\x06";
  put32(&zip64, 44);
  put32(&zip64, 0);
  put16(&zip64, 45);
  put16(&zip64, 45);
  put32(&zip64, 0);
  put32(&zip64, 0);
  for (uint64_t v : {uint64_t{1} << 40, uint64_t{1} << 40, uint64_t{64} * kGiB,
                     static_cast<uint64_t>(directory)}) {
    put32(&zip64, static_cast<uint32_t>(v));
    put32(&zip64, static_cast<uint32_t>(v >> 32));
  }
  zip64 += "PK\x06\x07";
  put32(&zip64, 0);
  put32(&zip64, static_cast<uint32_t>(record_at));
  put32(&zip64, 0);
  put32(&zip64, 1);
  zip64 += "PK\x05\x06";
  put32(&zip64, 0);
  put16(&zip64, 0xffff);
  put16(&zip64, 0xffff);
  put32(&zip64, 0xffffffffu);
  put32(&zip64, 0xffffffffu);
  put16(&zip64, 0);
  SparseSource small(static_cast<int64_t>(zip64.size()), {{0, zip64}});
  result = read_archive(small);
  EXPECT_EQ(ReadStatus::kDamaged, result.status);
  EXPECT_EQ(members, describe(result));
  EXPECT_LE(small.largest_read(), kMostRead);
}

}  // namespace
}  // namespace dupsift::builtin
