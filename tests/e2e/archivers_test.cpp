// Every archiver definition of the example configuration, run by BUILD on an
// archive of its kind, and the members it leaves in the database. The
// archives are made by the real programs where Debian has one that creates
// them (zip, arj, 7z, tar); LZH, ARC and RAR archives are written by the test
// itself (support/stored_archives.h), as DOS archivers would store them.
//
// Archives that hold UTC times are listed in the zone of TZ (unzip, 7z) or
// GNUSTEP_TZ (lsar); both are pinned to UTC, and the trees are stamped in
// UTC, so the expected times are the stamps below.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/database_files.h"
#include "support/e2e.h"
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
const Stamp kManualTime{2005, 1, 5, 12, 7, 10};  // the noon hour is stored as 0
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

// The statements that define the `extension` archiver in the example
// configuration: the active one when `lister` is null (ArchiveExtension and
// ArchiveList builtin, or the three of an external lister), otherwise the
// commented-out alternative (";ArchiveExtension ...") whose list command
// runs `lister`, without their ";". Empty when there is none.
std::string example_definition(const std::string& extension, const char* lister) {
  std::string text = read_whole_file(DUPSIFT_SOURCE_DIR "/examples/Dupsift.cfg");
  const std::string prefix = lister != nullptr ? ";" : "";
  const std::string opening = "\n" + prefix + "ArchiveExtension " + extension + "\n";
  for (size_t at = text.find(opening); at != std::string::npos; at = text.find(opening, at + 1)) {
    std::string definition;
    size_t line_start = at + 1;
    for (const char* statement : {"ArchiveExtension ", "ArchiveList ", "ArchiveListFormat "}) {
      size_t line_end = text.find('\n', line_start);
      std::string line = text.substr(line_start, line_end - line_start);
      if (!line.starts_with(prefix + statement)) break;
      definition += line.substr(prefix.size()) + "\n";
      line_start = line_end + 1;
      if (line == prefix + "ArchiveList builtin") break;
    }
    bool runs_lister = lister == nullptr || definition.find(std::string("ArchiveList \"") + lister +
                                                            " ") != std::string::npos;
    if (runs_lister) return definition;
  }
  return "";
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
        "DOCS/MANUAL.DOC 5000 2005-01-05 00:07:00", "A_VERY_LONG_NAME_FOR 600 2010-06-15 23:59:00",
        "TINY.TXT 3 1998-01-02 03:04:00"}},
      {"ZipBy7z",
       "ZIP",
       "7z",
       {kZip, k7z},
       shell_maker("zip -X -q -r"),
       {"README.TXT 6 1994-12-31 15:30:42", "DOCS 0 1999-09-09 09:09:08",
        "DOCS/MANUAL.DOC 5000 2005-01-05 00:07:10", "A_VERY_LONG_NAME_FOR 600 2010-06-15 23:59:58",
        "TINY.TXT 3 1998-01-02 03:04:06"}},
      // arj l shows no directories, and the long name and the name with a
      // blank stand on lines of their own.
      {"ArjByArj",
       "ARJ",
       "arj",
       {kArj},
       shell_maker("arj a -y", kArjWords),
       {"README.TXT 6 1994-12-31 15:30:42", "MANUAL.DOC 5000 2005-01-05 00:07:10",
        "TINY.TXT 3 1998-01-02 03:04:06"}},
      {"ArjByLsar",
       "ARJ",
       "lsar",
       {kArj, kLsar},
       shell_maker("arj a -y", kArjWords),
       {"README.TXT 6 1994-12-31 15:30:00", "DOCS/MANUAL.DOC 5000 2005-01-05 00:07:00",
        "A_VERY_LONG_NAME_FOR 600 2010-06-15 23:59:00", "TINY.TXT 3 1998-01-02 03:04:00"}},
      {"SevenZipBy7z",
       "7Z",
       "7z",
       {k7z},
       shell_maker("7z a -bd"),
       {"DOCS 0 1999-09-09 09:09:08", "A_VERY_LONG_NAME_FOR 600 2010-06-15 23:59:58",
        "DOCS/MANUAL.DOC 5000 2005-01-05 00:07:10", "README.TXT 6 1994-12-31 15:30:42",
        "TINY.TXT 3 1998-01-02 03:04:06"}},
      {"TarBy7z",
       "TAR",
       "7z",
       {kTar, k7z},
       shell_maker("tar -cf"),
       {"README.TXT 6 1994-12-31 15:30:42", "DOCS 0 1999-09-09 09:09:08",
        "DOCS/MANUAL.DOC 5000 2005-01-05 00:07:10", "A_VERY_LONG_NAME_FOR 600 2010-06-15 23:59:58",
        "TINY.TXT 3 1998-01-02 03:04:06"}},
      // The 3-byte member's ratio column shifts its line.
      {"TgzByLsar",
       "TGZ",
       "lsar",
       {kTar, kLsar},
       shell_maker("tar -czf"),
       {"README.TXT 6 1994-12-31 15:30:00", "DOCS/ 0 1999-09-09 09:09:00",
        "DOCS/MANUAL.DOC 5000 2005-01-05 00:07:00",
        "A_VERY_LONG_NAME_FOR 600 2010-06-15 23:59:00"}},
      {"LzhBy7z",
       "LZH",
       "7z",
       {k7z},
       bytes_maker(lzh_archive, dos_members()),
       {"README.TXT 6 1994-12-31 15:30:42", "DOCS/MANUAL.DOC 5000 2005-01-05 00:07:10",
        "PROGRA~1.TXT 600 2010-06-15 23:59:58"}},
      {"RarByLsar",
       "RAR",
       "lsar",
       {kLsar},
       bytes_maker(rar_archive, dos_members()),
       {"README.TXT 6 1994-12-31 15:30:00", "DOCS/MANUAL.DOC 5000 2005-01-05 00:07:00",
        "PROGRA~1.TXT 600 2010-06-15 23:59:00"}},
      {"ArcByNomarch",
       "ARC",
       "nomarch",
       {kNomarch},
       bytes_maker(arc_archive, without_directories(dos_members())),
       {"README.TXT 6 1994-12-31 15:30:00", "MANUAL.DOC 5000 2005-01-05 00:07:00",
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

}  // namespace
}  // namespace dupsift::testing
