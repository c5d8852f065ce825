// Every archiver definition of the example configuration, run by BUILD on an
// archive of its kind, and the members it leaves in the database. The
// archives are made by the real programs where Debian has one that creates
// them (zip, arj, 7z, tar); LZH, ARC, RAR and ZOO archives and CP/M libraries
// are written by the test itself (support/stored_archives.h), as DOS and CP/M
// archivers would store them.
//
// Archives that hold UTC times are listed in the zone of TZ (unzip, 7z) or
// GNUSTEP_TZ (lsar); both are pinned to UTC, and the trees are stamped in
// UTC, so the expected times are the stamps below.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/database_files.h"
#include "support/e2e.h"
#include "support/example_config.h"
#include "support/stored_archives.h"
#include "util/text.h"

namespace dupsift::testing {
namespace {

// A file of the tree that the real archivers pack.
struct TreeFile {
  std::string name;
  std::string data;
  Stamp when;
};

const Stamp kReadmeTime{1994, 12, 31, 15, 30, 42};
const Stamp kManualTime{2005, 1, 5, 12, 7, 10};  // the noon hour
const Stamp kLongTime{2010, 6, 15, 23, 59, 58};
const Stamp kDocsTime{1999, 9, 9, 9, 9, 8};
const Stamp kSmallTime{1998, 1, 2, 3, 4, 6};

// The tree, with the names that real listings raise: a directory, a name
// longer than 20 characters, a name with a blank and a member of 3 bytes.
const std::vector<TreeFile>& tree() {
  static const std::vector<TreeFile> files = {
      {"README.TXT", "hello\n", kReadmeTime},
      {"DOCS/MANUAL.DOC", std::string(5000, 'm'), kManualTime},
      {"A_VERY_LONG_NAME_FOR_A_FILE.TXT", std::string(600, 'l'), kLongTime},
      {"WITH BLANK.TXT", "blank\n", kSmallTime},
      {"TINY.TXT", "abc", kSmallTime},
  };
  return files;
}
// The tree's files in the order the archivers are given them, as shell words.
const char kTreeWords[] =
    "README.TXT DOCS A_VERY_LONG_NAME_FOR_A_FILE.TXT 'WITH BLANK.TXT' TINY.TXT";
// arj takes a directory word as a file name pattern; it is given the file.
const char kArjWords[] =
    "README.TXT DOCS/MANUAL.DOC A_VERY_LONG_NAME_FOR_A_FILE.TXT 'WITH BLANK.TXT' TINY.TXT";

// The members of a DOS archive: a directory written with a backslash, an 8.3
// name with a tilde, and a name in code page 437 (0x90 is an E with acute).
const std::vector<StoredMember>& dos_members() {
  static const std::vector<StoredMember> members = {
      {"README.TXT", "hello\n", kReadmeTime},
      {"DOCS\\MANUAL.DOC", std::string(5000, 'm'), kManualTime},
      {"PROGRA~1.TXT", std::string(600, 'p'), kLongTime},
      {"CAF\x90.TXT", "cafe\n", kSmallTime},
  };
  return members;
}

std::vector<StoredMember> without_directories(std::vector<StoredMember> members) {
  for (StoredMember& m : members) m.name = m.name.substr(m.name.rfind('\\') + 1);
  return members;
}

std::string stamp_text(const Stamp& t) {
  return str_printf("%04d%02d%02d%02d%02d.%02d", t.year, t.month, t.day, t.hour, t.minute,
                    t.second);
}

// A member as the database holds it, on one line, so that a mismatch shows
// the whole entry.
std::string describe(const ContentsRecord& m) {
  return str_printf("%s %d %04d-%02d-%02d %02d:%02d:%02d", m.name_text().c_str(), m.size, m.year,
                    m.month, m.day, m.hour, m.minute, m.second);
}

struct Program {
  const char* command;
  const char* package;
};

// How a case makes its archive: `archive` is the path to create, `tree` the
// directory that holds the tree's files. True when the archive was made.
using Maker = std::function<bool(const std::string& tree, const std::string& archive)>;

Maker shell_maker(const std::string& command, const char* words = kTreeWords) {
  return [command, words](const std::string& tree, const std::string& archive) {
    return run_shell("cd " + shell_quote(tree) + " && TZ=UTC " + command + " " +
                     shell_quote(archive) + " " + words + " >/dev/null") == 0;
  };
}

Maker bytes_maker(std::string (*write)(const std::vector<StoredMember>&),
                  std::vector<StoredMember> members) {
  return [write, members](const std::string&, const std::string& archive) {
    std::ofstream out(archive, std::ios::binary);
    out << write(members);
    return static_cast<bool>(out.flush());
  };
}

// A CP/M library: a stored member with an update date, a squeezed one with
// the creation date only, and one without a date.
Maker library_maker() {
  return [](const std::string&, const std::string& archive) {
    const std::vector<LibraryMember> members = {
        {"README  TXT", "hello\n", 0, 4536, 0, (19 << 11) | (50 << 5) | 21},
        {"MANUAL  DQC", std::string("\x76\xff\x12\x34MANUAL.DOC\0", 15) + std::string(40, 's'),
         3000},
        {"NODATE  TXT", "abc"},
    };
    std::ofstream out(archive, std::ios::binary);
    out << lbr_library(members);
    return static_cast<bool>(out.flush());
  };
}

struct Case {
  const char* label;
  const char* extension;
  // The lister of the commented-out definition, or null for the active one.
  const char* lister;
  std::vector<Program> programs;
  Maker make;
  std::vector<std::string> members;  // as describe() shows them, in listing order
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.label; }

const Program kZip{"zip", "zip"}, kUnzip{"unzip", "unzip"}, kArj{"arj", "arj"},
    k7z{"7z", "p7zip-full"}, kLsar{"lsar", "unar"}, kNomarch{"nomarch", "nomarch"},
    kTar{"tar", "tar"};

// In every listing the name with a blank is dropped, and so is the name in
// code page 437, which each lister prints outside 7-bit ASCII.
std::vector<Case> cases() {
  const std::vector<std::string> kBuiltinTree = {
      "README.TXT 6 1994-12-31 15:30:42", "MANUAL.DOC 5000 2005-01-05 12:07:10",
      "A_VERY_LONG_NAME_FOR 600 2010-06-15 23:59:58", "WITH BLANK.TXT 6 1998-01-02 03:04:06",
      "TINY.TXT 3 1998-01-02 03:04:06"};
  const std::vector<std::string> kBuiltinDos = {
      "README.TXT 6 1994-12-31 15:30:42", "MANUAL.DOC 5000 2005-01-05 12:07:10",
      "PROGRA~1.TXT 600 2010-06-15 23:59:58", "CAF\x90.TXT 5 1998-01-02 03:04:06"};
  return {
      {"ZipByUnzip",
       "ZIP",
       "unzip",
       {kZip, kUnzip},
       shell_maker("zip -X -q -r"),
       {"README.TXT 6 1994-12-31 15:30:00", "DOCS/ 0 1999-09-09 09:09:00",
        "DOCS/MANUAL.DOC 5000 2005-01-05 12:07:00", "A_VERY_LONG_NAME_FOR 600 2010-06-15 23:59:00",
        "TINY.TXT 3 1998-01-02 03:04:00"}},
      {"ZipBy7z",
       "ZIP",
       "7z",
       {kZip, k7z},
       shell_maker("zip -X -q -r"),
       {"README.TXT 6 1994-12-31 15:30:42", "DOCS 0 1999-09-09 09:09:08",
        "DOCS/MANUAL.DOC 5000 2005-01-05 12:07:10", "A_VERY_LONG_NAME_FOR 600 2010-06-15 23:59:58",
        "TINY.TXT 3 1998-01-02 03:04:06"}},
      // arj l shows no directories, and the long name and the name with a
      // blank stand on lines of their own.
      {"ArjByArj",
       "ARJ",
       "arj",
       {kArj},
       shell_maker("arj a -y", kArjWords),
       {"README.TXT 6 1994-12-31 15:30:42", "MANUAL.DOC 5000 2005-01-05 12:07:10",
        "TINY.TXT 3 1998-01-02 03:04:06"}},
      {"ArjByLsar",
       "ARJ",
       "lsar",
       {kArj, kLsar},
       shell_maker("arj a -y", kArjWords),
       {"README.TXT 6 1994-12-31 15:30:00", "DOCS/MANUAL.DOC 5000 2005-01-05 12:07:00",
        "A_VERY_LONG_NAME_FOR 600 2010-06-15 23:59:00", "TINY.TXT 3 1998-01-02 03:04:00"}},
      {"SevenZipBy7z",
       "7Z",
       "7z",
       {k7z},
       shell_maker("7z a -bd"),
       {"DOCS 0 1999-09-09 09:09:08", "A_VERY_LONG_NAME_FOR 600 2010-06-15 23:59:58",
        "DOCS/MANUAL.DOC 5000 2005-01-05 12:07:10", "README.TXT 6 1994-12-31 15:30:42",
        "TINY.TXT 3 1998-01-02 03:04:06"}},
      {"TarBy7z",
       "TAR",
       "7z",
       {kTar, k7z},
       shell_maker("tar -cf"),
       {"README.TXT 6 1994-12-31 15:30:42", "DOCS 0 1999-09-09 09:09:08",
        "DOCS/MANUAL.DOC 5000 2005-01-05 12:07:10", "A_VERY_LONG_NAME_FOR 600 2010-06-15 23:59:58",
        "TINY.TXT 3 1998-01-02 03:04:06"}},
      // The 3-byte member's ratio column shifts its line.
      {"TgzByLsar",
       "TGZ",
       "lsar",
       {kTar, kLsar},
       shell_maker("tar -czf"),
       {"README.TXT 6 1994-12-31 15:30:00", "DOCS/ 0 1999-09-09 09:09:00",
        "DOCS/MANUAL.DOC 5000 2005-01-05 12:07:00",
        "A_VERY_LONG_NAME_FOR 600 2010-06-15 23:59:00"}},
      {"LzhBy7z",
       "LZH",
       "7z",
       {k7z},
       bytes_maker(lzh_archive, dos_members()),
       {"README.TXT 6 1994-12-31 15:30:42", "DOCS/MANUAL.DOC 5000 2005-01-05 12:07:10",
        "PROGRA~1.TXT 600 2010-06-15 23:59:58"}},
      {"RarByLsar",
       "RAR",
       "lsar",
       {kLsar},
       bytes_maker(rar_archive, dos_members()),
       {"README.TXT 6 1994-12-31 15:30:00", "DOCS/MANUAL.DOC 5000 2005-01-05 12:07:00",
        "PROGRA~1.TXT 600 2010-06-15 23:59:00"}},
      // lsar counts CP/M days from 1977, shows no size for the squeezed
      // member (read as 0) and no date for the last, which the listing
      // drops.
      {"LbrByLsar",
       "LBR",
       "lsar",
       {kLsar},
       library_maker(),
       {"README.TXT 6 1991-06-02 19:50:00", "MANUAL.DOC 0 1987-03-19 00:00:00"}},
      {"ZooByLsar",
       "ZOO",
       "lsar",
       {kLsar},
       bytes_maker(zoo_archive, dos_members()),
       {"README.TXT 6 1994-12-31 15:30:00", "MANUAL.DOC 5000 2005-01-05 12:07:00",
        "PROGRA~1.TXT 600 2010-06-15 23:59:00"}},
      {"ArcByNomarch",
       "ARC",
       "nomarch",
       {kNomarch},
       bytes_maker(arc_archive, without_directories(dos_members())),
       {"README.TXT 6 1994-12-31 15:30:00", "MANUAL.DOC 5000 2005-01-05 12:07:00",
        "PROGRA~1.TXT 600 2010-06-15 23:59:00"}},
      // The builtin readers: every file is a member under its own name, the
      // name with a blank and the CP437 name kept, seconds and the noon hour
      // as stored; directories are no members.
      {"ZipBuiltin", "ZIP", nullptr, {kZip}, shell_maker("zip -X -q -r"), kBuiltinTree},
      {"ArjBuiltin", "ARJ", nullptr, {kArj}, shell_maker("arj a -y", kArjWords), kBuiltinTree},
      {"SevenZipBuiltin",
       "7Z",
       nullptr,
       {k7z},
       shell_maker("7z a -bd"),
       {"A_VERY_LONG_NAME_FOR 600 2010-06-15 23:59:58", "MANUAL.DOC 5000 2005-01-05 12:07:10",
        "README.TXT 6 1994-12-31 15:30:42", "TINY.TXT 3 1998-01-02 03:04:06",
        "WITH BLANK.TXT 6 1998-01-02 03:04:06"}},
      {"TarBuiltin", "TAR", nullptr, {kTar}, shell_maker("tar -cf"), kBuiltinTree},
      {"TgzBuiltin", "TGZ", nullptr, {kTar}, shell_maker("tar -czf"), kBuiltinTree},
      {"LzhBuiltin", "LZH", nullptr, {}, bytes_maker(lzh_archive, dos_members()), kBuiltinDos},
      {"RarBuiltin", "RAR", nullptr, {}, bytes_maker(rar_archive, dos_members()), kBuiltinDos},
      {"ArcBuiltin",
       "ARC",
       nullptr,
       {},
       bytes_maker(arc_archive, without_directories(dos_members())),
       kBuiltinDos},
      {"LbrBuiltin",
       "LBR",
       nullptr,
       {},
       library_maker(),
       {"README.TXT 6 1990-06-02 19:50:42", "MANUAL.DOC 55 1986-03-19 00:00:00",
        "NODATE.TXT 3 0000-00-00 00:00:00"}},
      {"ZooBuiltin", "ZOO", nullptr, {}, bytes_maker(zoo_archive, dos_members()), kBuiltinDos},
  };
}

class ArchiverTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    for (const Program& program : GetParam().programs) {
      if (run_shell(std::string("command -v ") + program.command + " >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << program.command << " is not installed (Debian package " << program.package
                     << "; .ci/run installs it)";
      }
    }
    root_ = dir_.path();
    dir_.write_file("work/.keep", "");
    dir_.write_file("db/.keep", "");
    for (const TreeFile& file : tree()) dir_.write_file("tree/" + file.name, file.data);
    for (const TreeFile& file : tree()) touch("tree/" + file.name, file.when);
    touch("tree/DOCS", kDocsTime);
  }

  void touch(const std::string& relative, const Stamp& when) {
    ASSERT_EQ(0, run_shell("TZ=UTC touch -t " + stamp_text(when) + " " +
                           shell_quote(root_ + "/" + relative)));
  }

  TempDir dir_;
  std::string root_;
};

TEST_P(ArchiverTest, BuildStoresEveryMemberTheListingShows) {
  const Case& c = GetParam();
  std::string definition = example_definition(c.extension, c.lister);
  ASSERT_NE("", definition) << "examples/Dupsift.cfg defines no " << c.extension << " archiver"
                            << (c.lister != nullptr ? std::string(" through ") + c.lister : "");
  std::string archive = std::string("SAMPLE.") + c.extension;
  dir_.write_file("area/FILES.BBS", archive + "  An archive of the example's kind\n");
  ASSERT_TRUE(c.make(root_ + "/tree", root_ + "/area/" + archive));
  std::string config = "WorkDirectory " + root_ + "/work\n";
  config += "DatabaseName MAIN\nDatabaseDirectory " + root_ + "/db\n";
  config += "FileSection_FILESBBS " + root_ + "/area/FILES.BBS\n";
  dir_.write_file("Dupsift.cfg", config + definition);

  RunResult r = run_dupsift(root_, {"BUILD", "DATABASE", "MAIN", "/Quiet"},
                            {{"TZ", "UTC"}, {"GNUSTEP_TZ", "UTC"}});
  EXPECT_EQ(banner(), r.output);
  EXPECT_EQ(0, r.exit_code);

  DatabaseFiles files = read_database(root_ + "/db", "main");
  ASSERT_EQ(1u, files.archives.size());
  EXPECT_EQ(archive, files.archives[0].name_text());
  EXPECT_EQ(static_cast<int>(c.members.size()), files.archives[0].member_count);
  std::vector<std::string> members;
  for (const ContentsRecord& m : files.contents) members.push_back(describe(m));
  EXPECT_EQ(c.members, members);
}

INSTANTIATE_TEST_SUITE_P(ExampleConfiguration, ArchiverTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.label);
                         });

// ------------------------------------------------ builtin against the listers

// What an external lister of the example shows, beyond the rules every
// listing goes through.
struct ListerTraits {
  const char* program;    // the word of its ArchiveList in the example
  bool seconds;           // it shows seconds
  size_t longest_name;    // longer names stand on lines of their own (arj l)
  int32_t smallest_size;  // smaller members shift their line (lsar on tar)
  // It clears bit 7 of every name byte (nomarch: CP/M keeps file attributes
  // there), so that only a name whose bytes are then printable is listed.
  bool clears_high_bit = false;
};

ListerTraits lister_for(const std::string& extension) {
  if (extension == "ZIP") return {"unzip", false, 20, 0};
  if (extension == "ARC" || extension == "ARK") return {"nomarch", false, 20, 0, true};
  if (extension == "TGZ") return {"lsar", false, 20, 6};
  if (extension == "ARJ") return {"arj", true, 12, 0};
  return {"7z", true, 20, 0};  // LZH, 7Z, TAR
}

// A member reduced to what both kinds of reading keep: the name without its
// directory, and `cut` when the listing's name (with its directory) was cut
// to 20 characters, so that only its first characters can be compared.
struct Compared {
  std::string name;
  bool cut = false;
  std::string rest;  // size and date
};

std::string rest_of(int32_t size, int year, int month, int day, int hour, int minute, int second) {
  return str_printf("%d %04d-%02d-%02d %02d:%02d:%02d", size, year, month, day, hour, minute,
                    second);
}

// A builtin member as the lister's listing would give it, after the
// documented differences: names with blanks, several dots or bytes above
// 127 and invalid dates are dropped by the listings, years go through two
// digits, seconds only where the lister shows them.
std::optional<Compared> builtin_as_listed(const ContentsRecord& m, const ListerTraits& lister) {
  std::string name = m.name_text();
  if (lister.clears_high_bit) {
    for (char& c : name) c = static_cast<char>(c & 0x7f);
  }
  if (name.find(' ') != std::string::npos || std::count(name.begin(), name.end(), '.') > 1 ||
      std::any_of(name.begin(), name.end(), [](char c) { return (c & 0x80) != 0 || c < ' '; }) ||
      name.size() > lister.longest_name || m.size < lister.smallest_size) {
    return std::nullopt;
  }
  if (m.month < 1 || m.month > 12 || m.day < 1 || m.day > 31 || m.hour < 0 || m.hour > 23) {
    return std::nullopt;
  }
  int year = m.year % 100;
  year += year <= 60 ? 2000 : 1900;
  return Compared{
      name, false,
      rest_of(m.size, year, m.month, m.day, m.hour, m.minute, lister.seconds ? m.second : 0)};
}

// The listed members without directory entries (a name ending in "/", or a
// member of size 0 whose name is the directory of another), each name after
// its last "/".
std::vector<Compared> listed_files(const std::vector<ContentsRecord>& members) {
  std::set<std::string> directories;
  for (const ContentsRecord& m : members) {
    std::string name = m.name_text();
    for (size_t slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1)) {
      directories.insert(name.substr(0, slash));
    }
  }
  std::vector<Compared> files;
  for (const ContentsRecord& m : members) {
    std::string name = m.name_text();
    if (name.ends_with('/') || (m.size == 0 && directories.count(name) != 0)) continue;
    size_t slash = name.rfind('/');
    files.push_back({slash == std::string::npos ? name : name.substr(slash + 1),
                     slash != std::string::npos && name.size() == kNameFieldSize - 1,
                     rest_of(m.size, m.year, m.month, m.day, m.hour, m.minute, m.second)});
  }
  return files;
}

bool same_members(const std::vector<Compared>& builtin, const std::vector<Compared>& listed) {
  if (builtin.size() != listed.size()) return false;
  for (size_t i = 0; i < builtin.size(); ++i) {
    const std::string& name = builtin[i].name;
    bool names_agree = listed[i].cut ? name.starts_with(listed[i].name) : name == listed[i].name;
    if (!names_agree || builtin[i].rest != listed[i].rest) return false;
  }
  return true;
}

std::string show(const std::vector<Compared>& members) {
  std::string text;
  for (const Compared& m : members) text += "\n  " + m.name + (m.cut ? "~ " : " ") + m.rest;
  return text;
}

// The members of every archive of a database, under "<section directory>/<name>",
// the path messages show.
std::map<std::string, std::vector<ContentsRecord>> archives_of(const std::string& directory) {
  DatabaseFiles files = read_database(directory, "main");
  std::map<int32_t, std::string> sections;
  for (const DirectoryRecord& d : files.directories)
    sections[d.record_position] = d.directory_text();
  std::map<std::string, std::vector<ContentsRecord>> archives;
  size_t next = 0;
  for (const ArchiveRecord& a : files.archives) {
    std::vector<ContentsRecord>& members =
        archives[sections[a.directory_position] + "/" + a.name_text()];
    for (int i = 0; i < a.member_count && next < files.contents.size(); ++i) {
      members.push_back(files.contents[next++]);
    }
  }
  return archives;
}

// Archive files of the builtin formats in sections: each directory holds the
// files, the FILES.BBS lists (in the test's directory) name them.
class BuiltinAgainstListersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path();
    dir_.write_file("work/.keep", "");
  }

  // Adds a section of the archives in `directory` named in `names`.
  void add_section(const std::string& directory, const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) list += name + "  an archive\n";
    std::string filesbbs = "lists/" + std::to_string(sections_.size()) + "/FILES.BBS";
    dir_.write_file(filesbbs, list);
    sections_.push_back("FileSection_FILESBBS " + root_ + "/" + filesbbs +
                        "\nFileSection_Directory " + directory + "\n");
    for (const std::string& name : names) {
      extensions_.insert(name.substr(name.rfind('.') + 1));
    }
  }

  // Builds database `db` with the example's builtin definitions, or with its
  // external listers, and returns the run's output.
  std::string build(const std::string& db, bool builtin) {
    std::string config = "WorkDirectory " + root_ + "/work\nDatabaseName MAIN\nDatabaseDirectory " +
                         root_ + "/" + db + "\n";
    for (const std::string& section : sections_) config += section;
    for (const std::string& extension : extensions_) {
      if (builtin) {
        std::string definition = example_definition(extension, nullptr);
        EXPECT_NE(std::string::npos, definition.find("ArchiveList builtin")) << extension;
        config += definition;
        continue;
      }
      // The example's ARK archives are ARC archives under another name.
      const std::string listed = extension == "ARK" ? "ARC" : extension;
      std::string definition = example_definition(listed, lister_for(extension).program);
      EXPECT_NE("", definition) << extension;
      config += "ArchiveExtension " + extension + definition.substr(definition.find('\n'));
    }
    dir_.write_file(db + "/.keep", "");
    dir_.write_file("Dupsift.cfg", config);
    RunResult r = run_dupsift(root_, {"BUILD", "DATABASE", "MAIN", "/Quiet"},
                              {{"TZ", "UTC"}, {"GNUSTEP_TZ", "UTC"}});
    EXPECT_EQ(0, r.exit_code) << r.output;
    return r.output;
  }

  // Builds both databases and compares them archive by archive; returns how
  // many archives were compared with members.
  int compare() {
    std::string builtin_output = build("builtin", true);
    std::string listed_output = build("listed", false);
    auto builtin = archives_of(root_ + "/builtin");
    auto listed = archives_of(root_ + "/listed");
    std::set<std::string> names;
    for (const auto& [name, members] : builtin) names.insert(name);
    for (const auto& [name, members] : listed) names.insert(name);
    int compared = 0;
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      const ListerTraits lister = lister_for(name.substr(name.rfind('.') + 1));
      std::vector<Compared> expected;
      for (const ContentsRecord& m : builtin[name]) {
        if (auto c = builtin_as_listed(m, lister)) expected.push_back(*c);
      }
      std::vector<Compared> got = listed_files(listed[name]);
      // A lister that fails on an archive leaves it out whole; the builtin
      // reader keeps what it holds.
      if (got.empty() && !expected.empty() &&
          listed_output.find("Archive '" + name + "' may be corrupted") != std::string::npos) {
        ++lister_failures_;
        continue;
      }
      EXPECT_TRUE(same_members(expected, got))
          << "builtin, after the documented differences:" << show(expected) << "\nlisted by "
          << lister.program << ":" << show(got);
      if (!got.empty()) ++compared;
    }
    return compared;
  }

  TempDir dir_;
  std::string root_;
  std::vector<std::string> sections_;
  std::set<std::string> extensions_;
  int lister_failures_ = 0;
};

// Sets the DOS time and date words of the `index`th entry of a ZIP, in its
// local header and in its central directory entry.
void patch_zip_entry(std::string* zip, int index, uint16_t time, uint16_t date) {
  for (const auto& [mark, offset] : {std::pair<std::string, size_t>{"PK\x03\x04", 10},
                                     std::pair<std::string, size_t>{"PK\x01\x02", 12}}) {
    size_t at = zip->find(mark);
    for (int i = 0; i < index && at != std::string::npos; ++i) at = zip->find(mark, at + 4);
    ASSERT_NE(std::string::npos, at);
    (*zip)[at + offset] = static_cast<char>(time & 0xff);
    (*zip)[at + offset + 1] = static_cast<char>(time >> 8);
    (*zip)[at + offset + 2] = static_cast<char>(date & 0xff);
    (*zip)[at + offset + 3] = static_cast<char>(date >> 8);
  }
}

// Archives made here by Debian's archivers, and DOS archives written by the
// test, through both kinds of definition.
TEST_F(BuiltinAgainstListersTest, MadeArchivesDifferOnlyAsDocumented) {
  for (const Program& program : {kZip, kUnzip, k7z, kArj, kTar, kLsar, kNomarch}) {
    if (run_shell(std::string("command -v ") + program.command + " >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << program.command << " is not installed (Debian package " << program.package
                   << "; .ci/run installs it)";
    }
  }
  for (const TreeFile& file : tree()) dir_.write_file("tree/" + file.name, file.data);
  for (const TreeFile& file : tree()) {
    ASSERT_EQ(0, run_shell("TZ=UTC touch -t " + stamp_text(file.when) + " " +
                           shell_quote(root_ + "/tree/" + file.name)));
  }
  const std::string tree_dir = root_ + "/tree";
  const std::string area = root_ + "/area";
  dir_.write_file("area/.keep", "");
  const std::vector<std::pair<std::string, Maker>> made = {
      {"STORED.ZIP", shell_maker("zip -X -q -r -0")},
      {"DEFLATE.ZIP", shell_maker("zip -X -q -r -9")},
      {"UNIXTIME.ZIP", shell_maker("zip -q -r")},  // with its Unix time fields
      {"BY7Z.7Z", shell_maker("7z a -bd")},
      {"BY7Z.ZIP", shell_maker("7z a -bd -tzip")},
      {"BY7Z.TAR", shell_maker("7z a -bd -ttar")},
      {"BYARJ.ARJ", shell_maker("arj a -y", kArjWords)},
      {"BYTAR.TAR", shell_maker("tar -cf")},
      {"BYTAR.TGZ", shell_maker("tar -czf")},
      {"DOS.LZH", bytes_maker(lzh_archive, dos_members())},
      {"DOS.ARC", bytes_maker(arc_archive, without_directories(dos_members()))},
  };
  std::vector<std::string> names;
  for (const auto& [name, make] : made) {
    ASSERT_TRUE(make(tree_dir, area + "/" + name)) << name;
    names.push_back(name);
  }
  // A ZIP whose first file is stamped 24:00 and whose second (after the
  // directory entry) is in month 0, beside valid ones.
  ASSERT_TRUE(shell_maker("zip -X -q")(tree_dir, area + "/BADDATES.ZIP"));
  std::string zip = read_whole_file(area + "/BADDATES.ZIP");
  patch_zip_entry(&zip, 0, 24 << 11, (15 << 9) | (6 << 5) | 1);
  patch_zip_entry(&zip, 2, (10 << 11) | (30 << 5), (15 << 9) | (0 << 5) | 1);
  dir_.write_file("area/BADDATES.ZIP", zip);
  names.push_back("BADDATES.ZIP");
  add_section(area, names);

  EXPECT_EQ(static_cast<int>(names.size()), compare());
  EXPECT_EQ(0, lister_failures_);
}

// Every archive of the real CP/M collection beside the project.
TEST_F(BuiltinAgainstListersTest, WalnutArchivesDifferOnlyAsDocumented) {
  const std::filesystem::path walnut = DUPSIFT_COLLECTIONS "/walnut";
  if (!std::filesystem::is_directory(walnut)) {
    GTEST_SKIP() << "the walnut collection is not at " << walnut
                 << ": point the CMake cache variable DUPSIFT_COLLECTIONS at the directory that "
                    "holds it";
  }
  for (const Program& program : {kUnzip, k7z, kNomarch}) {
    if (run_shell(std::string("command -v ") + program.command + " >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << program.command << " is not installed (Debian package " << program.package
                   << "; .ci/run installs it)";
    }
  }
  std::map<std::string, std::vector<std::string>> by_directory;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(walnut)) {
    std::string extension = entry.path().extension().string();
    if (entry.is_regular_file() && (extension == ".ARC" || extension == ".ARK" ||
                                    extension == ".ZIP" || extension == ".LZH")) {
      by_directory[entry.path().parent_path().string()].push_back(entry.path().filename().string());
    }
  }
  for (auto& [directory, names] : by_directory) {
    std::sort(names.begin(), names.end());
    add_section(directory, names);
  }
  EXPECT_GT(compare(), 0);
}

}  // namespace
}  // namespace dupsift::testing
