// The readers of CP/M libraries (LBR) and ZOO archives: on libraries and
// archives the test writes byte by byte (support/stored_archives.h), and
// against `lsar` on those and on every library of the real collection
// beside the project, after exactly the differences the README lists.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "listing/builtin/builtin_reader.h"
#include "listing/builtin/lbr_reader.h"
#include "listing/builtin/zoo_reader.h"
#include "support/builtin_reads.h"
#include "support/e2e.h"
#include "support/stored_archives.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace dupsift::builtin {
namespace {

using testing::describe;
using testing::installed;
using testing::LibraryMember;
using testing::read_bytes;
using testing::StoredMember;

uint16_t time_word(int hour, int minute, int second) {
  return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

// A squeezed member's data: the mark, a checksum, the name and what follows.
std::string squeezed(const std::string& name_and_more) {
  return std::string("\x76\xff\x12\x34", 4) + name_and_more + std::string(1, '\0') +
         std::string(40, '\xaa');
}
// A crunched member's data (LZW, or the LZH variant): the mark, the name,
// then the revision and checksum bytes that follow it.
std::string crunched(char kind, const std::string& name_and_more) {
  return std::string("\x76", 1) + kind + name_and_more + std::string("\0# \0\x05", 5) +
         std::string(40, '\xaa');
}

// The library the tests read and give to lsar: every rule of the names,
// sizes and dates.
std::vector<LibraryMember> sample_library() {
  return {
      // A stored member in part of its last sector, with an update date and time.
      {"README  TXT", std::string(300, 'r'), 1, 4536, 0, time_word(19, 50, 42)},
      // A creation date only.
      {"PROG    COM", std::string(256, 'p'), 366, 0, time_word(8, 1, 2), 0},
      // No date at all.
      {"NODATE  DOC", std::string(128, 'n')},
      // A blank extension, and CP/M attribute bits (bit 7) on two characters.
      {"NOEXT      ", std::string(10, 'x')},
      {"ATTR\xc2\xc9T \xc4OC", std::string(10, 'a')},
      // Squeezed, with a comment after the name.
      {"ORIG    TQT", squeezed("ORIG.TXT[a comment]"), 3000},
      // Crunched, with a date stamp after the name, and with a slash.
      {"CRUN    DZC", crunched('\xfe', "CRUN.DOC\x01\x02\x03"), 3000},
      {"A-B     CZM", crunched('\xfe', "A/B.COM"), 3000},
      // Crunched with the LZH variant: its header names it all the same.
      {"HELP    HYP", crunched('\xfd', "HELP.HLP"), 3000},
      // Squeezed by its name, but without the squeeze mark.
      {"FAKE    DQC", std::string(20, 'f'), 3000},
      // A deleted entry is no member.
      {"GONE    TXT", std::string(10, 'g'), 3000, 0, 0, 0, 0xfe},
  };
}

const std::vector<std::string> kSampleMembers = {
    "README.TXT 300 1990-06-02 19:50:42", "PROG.COM 256 1979-01-01 08:01:02",
    "NODATE.DOC 128 0000-00-00 00:00:00", "NOEXT 10 0000-00-00 00:00:00",
    "ATTRBIT.DOC 10 0000-00-00 00:00:00", "ORIG.TXT 64 1986-03-19 00:00:00",
    "CRUN.DOC 58 1986-03-19 00:00:00",    "A/B.COM 54 1986-03-19 00:00:00",
    "HELP.HLP 55 1986-03-19 00:00:00",    "FAKE.DQC 20 1986-03-19 00:00:00",
};

TEST(LbrReaderTest, MembersAsTheLibraryHoldsThem) {
  std::string library = testing::lbr_library(sample_library());
  MemorySource source(library);
  EXPECT_EQ(ArchiveFormat::kLbr, detect_format(source));
  ReadResult result = read_bytes(library);
  EXPECT_EQ(ReadStatus::kComplete, result.status);
  EXPECT_EQ(kSampleMembers, describe(result));
  EXPECT_EQ(CrcKind::kNone, result.crc_kind);
  for (const ContentsRecord& m : result.members) EXPECT_EQ(0u, m.crc);
}

TEST(LbrReaderTest, LibrariesOfNoMembersOrCutShort) {
  std::string whole = testing::lbr_library(sample_library());
  std::string two = testing::lbr_library({{"A       TXT", "a"}, {"B       TXT", "b"}});
  struct Case {
    const char* what;
    std::string bytes;
    ReadStatus status;
    size_t members;
  };
  const Case cases[] = {
      {"an empty library", testing::lbr_library({}), ReadStatus::kComplete, 0},
      {"the directory alone", whole.substr(0, 384), ReadStatus::kDamaged, 0},
      {"the last member's data cut", two.substr(0, two.size() - 1), ReadStatus::kDamaged, 1},
      {"a directory that claims more sectors than the file holds",
       std::string("\0           \0\0\xff\xff", 16) + std::string(16, '\0'), ReadStatus::kDamaged,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReadResult result = read_bytes(c.bytes);
    EXPECT_EQ(c.status, result.status);
    EXPECT_EQ(c.members, result.members.size());
  }
}

// A minimal reader of what `lsar -j` prints: every entry of lsarContents
// as its keys and values, strings unescaped (lsar is asked for ISO-8859-1,
// so that each code point is the byte stored), numbers as written.
class LsarJson {
 public:
  explicit LsarJson(const std::string& text) : text_(text) {}

  std::vector<std::map<std::string, std::string>> entries() {
    std::vector<std::map<std::string, std::string>> result;
    size_t contents = text_.find("\"lsarContents\"");
    if (contents == std::string::npos) return result;
    at_ = text_.find('[', contents);
    if (at_ == std::string::npos) return result;
    ++at_;
    for (;;) {
      skip_blanks();
      if (at_ >= text_.size() || text_[at_] == ']') break;
      if (text_[at_] == ',') {
        ++at_;
        continue;
      }
      std::map<std::string, std::string> entry;
      if (text_[at_] != '{') break;
      ++at_;
      for (;;) {
        skip_blanks();
        if (at_ >= text_.size()) return result;
        if (text_[at_] == '}') {
          ++at_;
          break;
        }
        if (text_[at_] == ',') {
          ++at_;
          continue;
        }
        std::string key = string();
        skip_blanks();
        ++at_;  // ':'
        skip_blanks();
        entry[key] = value();
      }
      result.push_back(entry);
    }
    return result;
  }

 private:
  void skip_blanks() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  std::string string() {
    std::string out;
    ++at_;  // '"'
    while (at_ < text_.size() && text_[at_] != '"') {
      char c = text_[at_++];
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      char e = text_[at_++];
      if (e == 'u') {
        unsigned code =
            static_cast<unsigned>(std::strtoul(text_.substr(at_, 4).c_str(), nullptr, 16));
        at_ += 4;
        out.push_back(static_cast<char>(code & 0xff));
      } else {
        out.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e);
      }
    }
    ++at_;
    // Characters above 127 arrive as UTF-8 of their ISO-8859-1 code points.
    std::string bytes;
    for (size_t i = 0; i < out.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(out[i]);
      if ((c & 0xe0) == 0xc0 && i + 1 < out.size()) {
        bytes.push_back(static_cast<char>(((c & 0x1f) << 6) | (out[i + 1] & 0x3f)));
        ++i;
      } else {
        bytes.push_back(static_cast<char>(c));
      }
    }
    return bytes;
  }
  std::string value() {
    if (text_[at_] == '"') return string();
    if (text_[at_] == '{' || text_[at_] == '[') {
      int depth = 0;
      size_t start = at_;
      do {
        if (text_[at_] == '"') {
          string();
          continue;
        }
        if (text_[at_] == '{' || text_[at_] == '[') ++depth;
        if (text_[at_] == '}' || text_[at_] == ']') --depth;
        ++at_;
      } while (depth > 0 && at_ < text_.size());
      return text_.substr(start, at_ - start);
    }
    size_t start = at_;
    while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '}' &&
           !std::isspace(static_cast<unsigned char>(text_[at_]))) {
      ++at_;
    }
    return text_.substr(start, at_ - start);
  }

  const std::string& text_;
  size_t at_ = 0;
};

using LsarEntry = std::map<std::string, std::string>;

std::vector<LsarEntry> lsar_entries(const std::string& path, const testing::TempDir& dir) {
  std::string listing = dir.path() + "/lsar.json";
  EXPECT_EQ(0, testing::run_shell("TZ=UTC GNUSTEP_TZ=UTC lsar -j -e ISO-8859-1 " +
                                  testing::shell_quote(path) + " > " +
                                  testing::shell_quote(listing) + " 2>/dev/null"));
  std::string text = dir.read_file("lsar.json");
  return LsarJson(text).entries();
}

std::string field(const LsarEntry& entry, const std::string& key) {
  auto found = entry.find(key);
  return found == entry.end() ? "" : found->second;
}

// "1991-06-02 19:50:42 +0000" moved back `days`; the zero fields when empty.
std::string lsar_time(const std::string& text, int days) {
  if (text.empty()) return "0000-00-00 00:00:00";
  std::tm tm = {};
  std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
              &tm.tm_min, &tm.tm_sec);
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  time_t t = timegm(&tm) - static_cast<time_t>(days) * 86400;
  gmtime_r(&t, &tm);
  char out[80];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return out;
}

// A CP/M name as the reader keeps it: bit 7 cleared, blanks dropped, no
// dot before a blank extension, and cut at a comment or date stamp.
std::string cpm_name(const std::string& shown) {
  std::string name;
  for (char c : shown) {
    c = static_cast<char>(c & 0x7f);
    if (c == '[' || c == '\x01' || c == '\0') break;
    if (c != ' ') name.push_back(c);
  }
  if (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

// What the reader must store for the library at `path`, from lsar's
// listing after the differences the README lists for LBR: lsar counts
// days from 1 January 1977; keeps bit 7, blanks, a squeezed member's
// comment and the dot of a blank extension; names a member crunched with
// the LZH variant (.?Y?) by its directory name; and gives a compressed
// member no size but its length in the library in whole sectors (the pad
// count not taken off), so that the reader's size of such a member is
// compared rounded up to a whole sector.
void expect_lsar_listing(const std::string& path, const testing::TempDir& dir,
                         const ReadResult& result) {
  std::vector<std::string> expected;
  std::vector<std::string> read;
  std::vector<LsarEntry> entries = lsar_entries(path, dir);
  for (size_t i = 0; i < entries.size(); ++i) {
    const LsarEntry& entry = entries[i];
    std::string name = field(entry, "XADFileName");
    size_t dot = name.rfind('.');
    bool lzh_crunched =
        dot != std::string::npos && name.size() - dot >= 3 && (name[dot + 2] & 0x7f) == 'Y';
    if (lzh_crunched && field(entry, "LBRIsCrunch").empty()) {
      std::FILE* file = std::fopen(path.c_str(), "rb");
      char head[160] = {};
      if (file != nullptr) {
        std::fseek(file, std::atol(field(entry, "XADDataOffset").c_str()), SEEK_SET);
        size_t count = std::fread(head, 1, sizeof head - 1, file);
        std::fclose(file);
        if (count > 2 && head[0] == '\x76' && (head[1] == '\xfd' || head[1] == '\xfe')) {
          name = std::string(head + 2, count - 2);
        }
      }
    }
    std::string size = field(entry, "XADFileSize");
    bool compressed = size.empty();
    if (compressed) size = field(entry, "XADCompressedSize");
    ContentsRecord member =
        make_member_keeping_slash(cpm_name(name), std::strtoull(size.c_str(), nullptr, 10));
    expected.push_back(member.name_text() + " " + std::to_string(member.size) + " " +
                       lsar_time(field(entry, "XADLastModificationDate"), 365));
    if (i < result.members.size()) {
      ContentsRecord ours = result.members[i];
      if (compressed) ours.size = (ours.size + 127) / 128 * 128;
      read.push_back(describe(ours));
    }
  }
  for (size_t i = entries.size(); i < result.members.size(); ++i) {
    read.push_back(describe(result.members[i]));
  }
  EXPECT_EQ(expected, read);
}

std::filesystem::path walnut() { return std::filesystem::path(DUPSIFT_COLLECTIONS) / "walnut"; }

TEST(LbrReaderTest, LibrariesMatchLsar) {
  if (!installed("lsar")) GTEST_SKIP() << "lsar is not installed (Debian package unar)";
  testing::TempDir dir;
  dir.write_file("sample.lbr", testing::lbr_library(sample_library()));
  std::vector<std::string> paths = {dir.path() + "/sample.lbr"};
  if (std::filesystem::is_directory(walnut())) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(walnut())) {
      if (entry.is_regular_file() && entry.path().extension() == ".LBR") {
        paths.push_back(entry.path().string());
      }
    }
  } else {
    std::printf("the walnut collection is not at %s: only the test's library is compared\n",
                walnut().string().c_str());
  }
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    ReadResult result = read_archive_file(test_env(), path);
    EXPECT_EQ(ReadStatus::kComplete, result.status);
    expect_lsar_listing(path, dir, result);
  }
}

}  // namespace
}  // namespace dupsift::builtin

namespace dupsift::builtin {
namespace {

const std::vector<StoredMember>& zoo_members() {
  static const std::vector<StoredMember> members = {
      {"README.TXT", "hello\n", {1994, 12, 31, 15, 30, 42}},
      {"docs/MANUAL.DOC", std::string(5000, 'm'), {1991, 6, 2, 8, 1, 2}},
      {"a_long_name.text", std::string(600, 'l'), {2001, 2, 3, 4, 5, 6}},
  };
  return members;
}

// CRC-16 with the reflected polynomial 0xA001, as ZOO records it.
uint32_t crc16(const std::string& data) {
  uint16_t crc = 0;
  for (unsigned char byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

TEST(ZooReaderTest, MembersAsTheArchiveHoldsThem) {
  std::string zoo = testing::zoo_archive(zoo_members());
  MemorySource source(zoo);
  EXPECT_EQ(ArchiveFormat::kZoo, detect_format(source));
  ReadResult result = read_bytes(zoo);
  EXPECT_EQ(ReadStatus::kComplete, result.status);
  EXPECT_EQ((std::vector<std::string>{"README.TXT 6 1994-12-31 15:30:42",
                                      "MANUAL.DOC 5000 1991-06-02 08:01:02",
                                      "A_LONG_NAME.TEXT 600 2001-02-03 04:05:06"}),
            describe(result));
  EXPECT_EQ(CrcKind::kCrc16, result.crc_kind);
  ASSERT_EQ(3u, result.members.size());
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(crc16(zoo_members()[i].data), result.members[i].crc) << i;
  }
}

TEST(ZooReaderTest, DeletedEntriesAndBrokenChains) {
  std::string zoo = testing::zoo_archive(zoo_members());
  size_t second = zoo.find("\xdc\xa7\xc4\xfd", 42 + 4);
  ASSERT_NE(std::string::npos, second);
  std::string deleted = zoo;
  deleted[second + 30] = 1;
  std::string backwards = zoo;
  for (int i = 0; i < 4; ++i) backwards[second + 6 + i] = i == 0 ? 42 : 0;
  struct Case {
    const char* what;
    std::string bytes;
    ReadStatus status;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"a deleted entry", deleted, ReadStatus::kComplete, {"README.TXT", "A_LONG_NAME.TEXT"}},
      {"an entry pointing back", backwards, ReadStatus::kDamaged, {"README.TXT", "MANUAL.DOC"}},
      {"no members", testing::zoo_archive({}), ReadStatus::kComplete, {}},
      {"the header alone", zoo.substr(0, 42), ReadStatus::kUnreadable, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReadResult result = read_bytes(c.bytes);
    EXPECT_EQ(c.status, result.status);
    std::vector<std::string> names;
    for (const ContentsRecord& m : result.members) names.push_back(m.name_text());
    EXPECT_EQ(c.names, names);
  }
}

// lsar shows a member with its directory and in the zone of GNUSTEP_TZ;
// with UTC, the stored DOS fields.
TEST(ZooReaderTest, ArchivesMatchLsar) {
  if (!installed("lsar")) GTEST_SKIP() << "lsar is not installed (Debian package unar)";
  testing::TempDir dir;
  dir.write_file("sample.zoo", testing::zoo_archive(zoo_members()));
  std::string path = dir.path() + "/sample.zoo";
  std::vector<std::string> expected;
  for (const LsarEntry& entry : lsar_entries(path, dir)) {
    ContentsRecord member =
        make_member(field(entry, "XADFileName"),
                    std::strtoull(field(entry, "XADFileSize").c_str(), nullptr, 10));
    expected.push_back(member.name_text() + " " + std::to_string(member.size) + " " +
                       lsar_time(field(entry, "XADLastModificationDate"), 0));
  }
  EXPECT_EQ(zoo_members().size(), expected.size());
  EXPECT_EQ(expected, describe(read_archive_file(test_env(), path)));
}

}  // namespace
}  // namespace dupsift::builtin
