// The FILES.BBS edits of the purge actions, on lists in a temporary
// directory: which lines go or change, that every other byte stays, that
// lines removed go back where they stood, and that an edit that cannot be
// finished leaves the list as it was.
#include "filesbbs/list_edit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "config/definitions.h"
#include "config/settings.h"
#include "db/records.h"
#include "filesbbs/files_bbs.h"
#include "platform/platform.h"
#include "support/fault_env.h"
#include "support/file_lists.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "util/text.h"

namespace dupsift {
namespace {

using testing::TempDir;

class ListEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_list("area1/FILES.BBS");
    copy_to_field(archive_.name, kNameFieldSize, "FOO.ZIP");
  }

  // Points the section at this list (relative to the temporary directory).
  void set_list(const std::string& relative) {
    copy_to_field(directory_.filesbbs_path, kPathFieldSize, dir_.path() + "/" + relative);
    copy_to_field(directory_.directory, kPathFieldSize, dir_.path() + "/area1");
  }
  std::string list_path() const { return directory_.filesbbs_path_text(); }

  // Runs the rewrite and returns what it showed on the screen; *result
  // receives its outcome.
  std::string rewrite(const std::string* description, bool* result,
                      platform::Env& env = test_env()) {
    ::testing::internal::CaptureStdout();
    ListEdit edit(env, directory_.filesbbs_path_text(), archive_.name_text(),
                  description == nullptr ? EditPurpose::kDelete : EditPurpose::kChange, nullptr);
    *result = edit.read() &&
              (description == nullptr ? (edit.remove_entries(archive_.name_text()), true)
                                      : edit.replace_text(archive_.name_text(), *description)) &&
              edit.prepare() && edit.commit();
    std::fflush(stdout);
    platform::clear_directory_cache(test_env());
    return ::testing::internal::GetCapturedStdout();
  }

  std::vector<std::string> area1_names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path() + "/area1")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir_;
  DirectoryRecord directory_;
  ArchiveRecord archive_;
};

TEST_F(ListEditTest, BackupNameCutsTheFileNameAtItsFirstDot) {
  struct Case {
    std::string list, backup;
  } cases[] = {
      {"/srv/bbs/area1/FILES.BBS", "/srv/bbs/area1/FILES.bak"},
      {"C:\\BBS\\AREA1\\FILES.BBS", "C:\\BBS\\AREA1\\FILES.bak"},
      {"/srv/bbs.v2/area1/files.list.txt", "/srv/bbs.v2/area1/files.bak"},
      {"/srv/bbs.v2/area1\\FILES", "/srv/bbs.v2/area1\\FILES.bak"},
      {"FILES.BBS", "FILES.bak"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.backup, files_bbs_backup_path(c.list)) << c.list;
}

// Lines around and after the archive's entries, and every line end, stay
// byte for byte; the archive's entry lines go or are replaced.
TEST_F(ListEditTest, OnlyTheArchivesEntryLinesGoOrChange) {
  const std::string long_text(3000, 'x');
  // A piece boundary falls at character 2046; what follows it there looks
  // like an entry of the archive but is the middle of another line.
  const std::string long_other = "BAR.ZIP " + std::string(2038, 'y') + "FOO.ZIP inside";
  struct Case {
    const char* what;
    std::string list;
    std::string removed;   // the list without the archive's entries
    std::string replaced;  // the list with the description "New text"
    bool has_entry = true;
  } cases[] = {
      {"comments, continuations and CR LF line ends",
       "-- Utilities for DOS --\r\n"
       "BAR.ZIP   The bar\r\n"
       "          continued bar text\r\n"
       "FOO.ZIP   The foo\r\n"
       "  | more about foo\r\n"
       "\r\n"
       "BAZ.ZIP   Baz\r\n",
       "-- Utilities for DOS --\r\n"
       "BAR.ZIP   The bar\r\n"
       "          continued bar text\r\n"
       "\r\n"
       "BAZ.ZIP   Baz\r\n",
       "-- Utilities for DOS --\r\n"
       "BAR.ZIP   The bar\r\n"
       "          continued bar text\r\n"
       "FOO.ZIP   New text\r\n"
       "  | more about foo\r\n"
       "\r\n"
       "BAZ.ZIP   Baz\r\n"},
      // The shapes real lists give a description's later lines, and the
      // lines that end them.
      {"description lines of every shape go with their entry",
       "FOO.ZIP   The foo\r\n" + std::string(31, ' ') + "| bar at column 31\r\n" +
           std::string(33, ' ') +
           "text at column 33\r\n"
           "\ttab indented\r\n"
           "| bar at column 0\r\n"
           "+ plus at column 0\r\n"
           "   \r\n"
           "  stays: after a line of blanks\r\n"
           "FOO.ZIP   Again\r\n"
           "  | goes\r\n"
           "-- a heading ends it --\r\n"
           "  | stays: after the heading\r\n"
           "FOO.ZIP   Third\n"
           "  goes\n"
           "BAR.ZIP   Bar\n"
           "  | stays: belongs to BAR\n",
       "   \r\n"
       "  stays: after a line of blanks\r\n"
       "-- a heading ends it --\r\n"
       "  | stays: after the heading\r\n"
       "BAR.ZIP   Bar\n"
       "  | stays: belongs to BAR\n",
       // Only the text of each entry's first line changes.
       "FOO.ZIP   New text\r\n" + std::string(31, ' ') + "| bar at column 31\r\n" +
           std::string(33, ' ') +
           "text at column 33\r\n"
           "\ttab indented\r\n"
           "| bar at column 0\r\n"
           "+ plus at column 0\r\n"
           "   \r\n"
           "  stays: after a line of blanks\r\n"
           "FOO.ZIP   New text\r\n"
           "  | goes\r\n"
           "-- a heading ends it --\r\n"
           "  | stays: after the heading\r\n"
           "FOO.ZIP   New text\n"
           "  goes\n"
           "BAR.ZIP   Bar\n"
           "  | stays: belongs to BAR\n"},
      {"every entry, in any case, with a blank or a tab after the name",
       "foo.zip Old text\nBAR.ZIP b\nFOO.ZIP\tagain\nFoo.Zip\n", "BAR.ZIP b\n",
       // An entry without text gets it where the entry above starts its own.
       "foo.zip New text\nBAR.ZIP b\nFOO.ZIP\tNew text\nFoo.Zip New text\n"},
      {"an entry without text and none above it", "FOO.ZIP\r\nBAR.ZIP b\r\n", "BAR.ZIP b\r\n",
       "FOO.ZIP New text\r\nBAR.ZIP b\r\n"},
      {"an entry without text below a shorter one", "A.ZIP  a\nFOO.ZIP   \n", "A.ZIP  a\n",
       "A.ZIP  a\nFOO.ZIP New text\n"},
      {"lines that only look like the entry",
       " FOO.ZIP indented\n-FOO.ZIP hyphen\nFOO.ZIPX other\nFOO.ZI short\nFOO.ZIP x\n",
       " FOO.ZIP indented\n-FOO.ZIP hyphen\nFOO.ZIPX other\nFOO.ZI short\n",
       " FOO.ZIP indented\n-FOO.ZIP hyphen\nFOO.ZIPX other\nFOO.ZI short\nFOO.ZIP New text\n"},
      {"a last line without line end", "BAR.ZIP b\r\nFOO.ZIP last", "BAR.ZIP b\r\n",
       "BAR.ZIP b\r\nFOO.ZIP New text"},
      {"mixed line ends and a lone carriage return", "FOO.ZIP a\r\nBAR.ZIP b\rc\nFOO.ZIP d\n",
       "BAR.ZIP b\rc\n", "FOO.ZIP New text\r\nBAR.ZIP b\rc\nFOO.ZIP New text\n"},
      {"lines longer than a piece", long_other + "\r\nFOO.ZIP " + long_text + "\r\nEND.ZIP e\r\n",
       long_other + "\r\nEND.ZIP e\r\n", long_other + "\r\nFOO.ZIP New text\r\nEND.ZIP e\r\n"},
      {"no entry for the archive", "BAR.ZIP b\n\nBAZ.ZIP z", "BAR.ZIP b\n\nBAZ.ZIP z",
       "BAR.ZIP b\n\nBAZ.ZIP z", false},
  };
  const std::string new_text = "New text";
  for (const Case& c : cases) {
    for (const std::string* description : {static_cast<const std::string*>(nullptr), &new_text}) {
      SCOPED_TRACE(std::string(c.what) + (description ? " (changed)" : " (removed)"));
      dir_.write_file("area1/FILES.BBS", c.list);
      dir_.write_file("area1/FILES.bak", "an older backup\n");
      bool result = false;
      std::string output = rewrite(description, &result);
      EXPECT_EQ(description ? c.replaced : c.removed, dir_.read_file("area1/FILES.BBS"));
      // A list without an entry of the archive is not written, nor backed up.
      EXPECT_EQ(c.has_entry ? c.list : "an older backup\n", dir_.read_file("area1/FILES.bak"));
      EXPECT_EQ((std::vector<std::string>{"FILES.BBS", "FILES.bak"}), area1_names());
      if (description != nullptr && !c.has_entry) {
        EXPECT_EQ("", output);
        EXPECT_FALSE(result);
      } else {
        EXPECT_EQ("", output);
        EXPECT_TRUE(result);
      }
    }
  }
}

// Every entry of the project's own lists and of the real ones goes with
// exactly its description lines (indented text, "|" or "+" lines right after
// it), and a new description replaces them; every other byte stays.
TEST_F(ListEditTest, EntriesOfRealListsGoWithTheirDescriptionLines) {
  std::vector<std::string> lists;
  std::string why_not;
  for (const std::string& dir : {testing::own_lists_dir(), testing::real_lists_dir(&why_not)}) {
    if (dir.empty()) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.path().filename() != "README.md") lists.push_back(entry.path().string());
    }
  }
  std::sort(lists.begin(), lists.end());
  auto describes = [](const std::string& text) {
    if (text.empty()) return false;
    if (text[0] == '|' || text[0] == '+') return true;
    return (text[0] == ' ' || text[0] == '\t') && text.find_first_not_of(" \t") != text.npos;
  };
  size_t entries_with_lines = 0;
  for (const std::string& list_file : lists) {
    SCOPED_TRACE(list_file);
    const std::string list = testing::read_whole_file(list_file);
    // The lines with their own line ends, and each line's text.
    std::vector<std::string> lines, texts;
    for (size_t at = 0; at < list.size();) {
      size_t end = list.find('\n', at);
      end = end == std::string::npos ? list.size() : end + 1;
      lines.push_back(list.substr(at, end - at));
      std::string text = lines.back();
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      texts.push_back(text);
      at = end;
    }
    std::map<std::string, int> name_count;
    for (const std::string& text : texts) {
      if (is_entry_line(text)) ++name_count[entry_name(text)];
    }
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!is_entry_line(texts[i])) continue;
      std::string name = entry_name(texts[i]);
      if (name_count[name] != 1 || name.size() >= kNameFieldSize) continue;
      SCOPED_TRACE(name);
      size_t end = i + 1;
      while (end < lines.size() && describes(texts[end])) ++end;
      if (end > i + 1) ++entries_with_lines;
      std::string before, after;
      for (size_t k = 0; k < i; ++k) before += lines[k];
      for (size_t k = end; k < lines.size(); ++k) after += lines[k];
      const std::string line_end = lines[i].substr(texts[i].size());
      copy_to_field(archive_.name, kNameFieldSize, name);
      const std::string new_text = "New text";
      for (const std::string* description : {static_cast<const std::string*>(nullptr), &new_text}) {
        dir_.write_file("area1/FILES.BBS", list);
        bool result = false;
        EXPECT_EQ("", rewrite(description, &result));
        EXPECT_TRUE(result);
        std::string now = dir_.read_file("area1/FILES.BBS");
        if (description == nullptr) {
          EXPECT_EQ(before + after, now);
          continue;
        }
        // The text after the name is replaced where it starts; the name as
        // the list writes it, the line end and the description lines stay.
        std::string kept_lines;
        for (size_t k = i + 1; k < end; ++k) kept_lines += lines[k];
        size_t column = texts[i].find_first_not_of(" \t", texts[i].find_first_of(" \t"));
        if (column != std::string::npos && texts[i].find_first_of(" \t") != std::string::npos) {
          EXPECT_EQ(
              before + texts[i].substr(0, column) + "New text" + line_end + kept_lines + after,
              now);
        } else {
          ASSERT_TRUE(now.starts_with(before)) << name;
          std::string line =
              now.substr(before.size(), now.find('\n', before.size()) + 1 - before.size());
          EXPECT_TRUE(line.starts_with(texts[i].substr(0, texts[i].find_first_of(" \t"))));
          EXPECT_NE(std::string::npos, line.find(" New text" + line_end)) << line;
        }
      }
    }
  }
  EXPECT_LT(0u, entries_with_lines);
  if (!why_not.empty()) GTEST_SKIP() << why_not;
}

// A new list that cannot be given the owner and mode of the old one does
// not replace it: the BBS software could no longer write its list.
TEST_F(ListEditTest, ListThatCannotKeepItsOwnerIsLeftAsItWas) {
  class NoOwnerEnv : public platform::ForwardingEnv {
   public:
    using ForwardingEnv::ForwardingEnv;
    bool copy_owner_and_mode(std::string_view, std::string_view, int* error) override {
      if (error != nullptr) *error = 1;
      return false;
    }
  } env(test_env());
  const std::string list = "FOO.ZIP old\n  | more\nBAR.ZIP b\n";
  const std::string new_text = "New text";
  for (const std::string* description : {static_cast<const std::string*>(nullptr), &new_text}) {
    dir_.write_file("area1/FILES.BBS", list);
    bool result = true;
    std::string output = rewrite(description, &result, env);
    EXPECT_FALSE(result);
    EXPECT_EQ("Could not give '" + list_path() + ".new' the owner and mode of '" + list_path() +
                  "'.  Description for 'FOO.ZIP' " +
                  (description == nullptr ? "not deleted.\n" : "not changed.\n"),
              output);
    EXPECT_EQ(list, dir_.read_file("area1/FILES.BBS"));
    EXPECT_EQ((std::vector<std::string>{"FILES.BBS"}), area1_names());
  }
}

TEST_F(ListEditTest, ListFoundInAnotherCaseKeepsItsNameOnDisk) {
  dir_.write_file("area1/FILES.BBS", "FOO.ZIP old\nBAR.ZIP b\n");
  set_list("AREA1/files.bbs");
  const std::string new_text = "New text";
  bool result = false;
  EXPECT_EQ("", rewrite(&new_text, &result));
  EXPECT_TRUE(result);
  EXPECT_EQ("FOO.ZIP New text\nBAR.ZIP b\n", dir_.read_file("area1/FILES.BBS"));
  EXPECT_EQ("FOO.ZIP old\nBAR.ZIP b\n", dir_.read_file("area1/files.bak"));
  EXPECT_EQ((std::vector<std::string>{"FILES.BBS", "files.bak"}), area1_names());
}

// A rewrite that cannot be finished says why and leaves the list, the old
// backup and the directory as they were: nothing is lost and nothing is left
// half written.
TEST_F(ListEditTest, RewriteThatCannotBeFinishedLeavesTheListAsItWas) {
  const std::string kList = "BAR.ZIP b\r\nFOO.ZIP old\r\n";
  const std::string kOldBackup = "an older backup\n";
  struct Case {
    const char* what;
    std::string list_name;  // in area1
    std::function<void(TempDir&)> prepare;
    const char* failure;             // what "Could not ..." says
    std::vector<std::string> names;  // what area1 holds afterwards
    bool old_backup_kept;
  } cases[] = {
      {"no list",
       "FILES.BBS",
       [&](TempDir& d) { d.write_file("area1/other.txt", ""); },
       "open FILES.BBS file",
       {"other.txt"},
       false},
      {"the new list cannot be created",
       "FILES.BBS",
       [&](TempDir& d) {
         d.write_file("area1/FILES.BBS", kList);
         d.write_file("area1/FILES.bak", kOldBackup);
         d.write_file("area1/FILES.BBS.new/keep", "");
       },
       "create FILES.BBS file",
       {"FILES.BBS", "FILES.BBS.new", "FILES.bak"},
       true},
      {"the backup cannot be made",
       "FILES.BBS",
       [&](TempDir& d) {
         d.write_file("area1/FILES.BBS", kList);
         d.write_file("area1/FILES.bak/keep", kOldBackup);
       },
       "create backup copy of",
       {"FILES.BBS", "FILES.bak"},
       false},
      {"a list under its own backup name",
       "FILES.BAK",
       [&](TempDir& d) { d.write_file("area1/FILES.BAK", kList); },
       "create backup copy of",
       {"FILES.BAK"},
       false},
  };
  const std::string new_text = "New text";
  for (const Case& c : cases) {
    for (const std::string* description : {static_cast<const std::string*>(nullptr), &new_text}) {
      SCOPED_TRACE(std::string(c.what) + (description ? " (changed)" : " (removed)"));
      std::filesystem::remove_all(dir_.path() + "/area1");
      c.prepare(dir_);
      set_list("area1/" + c.list_name);
      bool result = true;
      std::string output = rewrite(description, &result);
      EXPECT_FALSE(result);
      EXPECT_EQ("Could not " + std::string(c.failure) + " '" + list_path() +
                    "'.  Description for 'FOO.ZIP' " +
                    (description ? "not changed." : "not deleted.") + "\n",
                output);
      EXPECT_EQ(c.names, area1_names());
      // Where there was a list, it is the list as it was.
      if (dir_.exists("area1/" + c.list_name)) {
        EXPECT_EQ(kList, dir_.read_file("area1/" + c.list_name));
      }
      if (c.old_backup_kept) {
        EXPECT_EQ(kOldBackup, dir_.read_file("area1/FILES.bak"));
      }
    }
  }
}

// The faults a file system seldom gives, made on demand: every step of the
// rewrite that fails leaves the list whole, and a file system that cannot
// link gets a copied backup.
TEST_F(ListEditTest, EveryFailingStepOfTheRewriteLeavesTheListWhole) {
  const std::string kList = "BAR.ZIP b\r\nFOO.ZIP old\r\n";
  const std::string kOldBackup = "an older backup\n";
  struct Case {
    const char* what;
    testing::FaultEnv::Operation operation;
    int nth;
    bool done;
    const char* failure = "create FILES.BBS file";  // what "Could not ..." says
  } cases[] = {
      {"the first write of the new list", testing::FaultEnv::kWrite, 1, false},
      {"the second write of the new list", testing::FaultEnv::kWrite, 2, false},
      {"forcing the new list to disk", testing::FaultEnv::kSync, 1, false},
      {"the rename of the backup into place", testing::FaultEnv::kRename, 1, false,
       "create backup copy of"},
      {"the rename over FILES.BBS", testing::FaultEnv::kRename, 2, false},
      {"the link to the backup name (copied instead)", testing::FaultEnv::kLink, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The backup of an earlier case may be a second name of its list.
    std::filesystem::remove_all(dir_.path() + "/area1");
    dir_.write_file("area1/FILES.BBS", kList);
    dir_.write_file("area1/FILES.bak", kOldBackup);
    testing::FaultEnv env(test_env());
    env.fail(c.operation, c.nth);
    bool result = !c.done;
    std::string output = rewrite(nullptr, &result, env);
    EXPECT_EQ(c.done, result);
    EXPECT_EQ(c.nth, env.count(c.operation));
    if (c.done) {
      EXPECT_EQ("", output);
      EXPECT_EQ("BAR.ZIP b\r\n", dir_.read_file("area1/FILES.BBS"));
      EXPECT_EQ(kList, dir_.read_file("area1/FILES.bak"));
    } else {
      EXPECT_EQ("Could not " + std::string(c.failure) + " '" + list_path() +
                    "'.  Description for 'FOO.ZIP' not deleted.\n",
                output);
      EXPECT_EQ(kList, dir_.read_file("area1/FILES.BBS"));
      // Until the backup is renamed into place, the previous one stays.
      if (c.operation != testing::FaultEnv::kRename || c.nth == 1) {
        EXPECT_EQ(kOldBackup, dir_.read_file("area1/FILES.bak"));
      }
    }
    EXPECT_EQ((std::vector<std::string>{"FILES.BBS", "FILES.bak"}), area1_names());
  }
}

}  // namespace
}  // namespace dupsift

namespace dupsift {
namespace {

std::vector<ListLine> lines_of_text(const std::string& text) {
  std::vector<ListLine> lines;
  for (size_t at = 0; at < text.size();) {
    size_t feed = text.find('\n', at);
    size_t end = feed == std::string::npos ? text.size() : feed + 1;
    std::string line = text.substr(at, end - at);
    size_t cut = line.size();
    if (cut > 0 && line[cut - 1] == '\n') cut -= cut > 1 && line[cut - 2] == '\r' ? 2 : 1;
    lines.push_back({line.substr(0, cut), line.substr(cut)});
    at = end;
  }
  return lines;
}

std::string text_of(const std::vector<ListLine>& lines) {
  std::string text;
  for (const ListLine& line : lines) text += line.text + line.end;
  return text;
}

// Lines removed from one list go back into the list as it is now: where they
// stood when the line above is still there, below that line where it stands
// once, else at the end; never inside another entry.
TEST_F(ListEditTest, RemovedLinesGoBackWhereTheyStood) {
  struct Case {
    const char* what;
    std::string list;    // as it stood when FOO.ZIP was removed
    std::string edited;  // as it stands now, without FOO.ZIP ("" : unchanged)
    std::string back;    // after the lines are put back
    bool in_place;
  } cases[] = {
      {"in the middle, CR LF", "A.ZIP a\r\nFOO.ZIP f\r\n  | more\r\nB.ZIP b\r\n", "",
       "A.ZIP a\r\nFOO.ZIP f\r\n  | more\r\nB.ZIP b\r\n", true},
      {"first", "FOO.ZIP f\nA.ZIP a\n", "", "FOO.ZIP f\nA.ZIP a\n", true},
      {"last, without a line end", "A.ZIP a\nFOO.ZIP f", "", "A.ZIP a\nFOO.ZIP f", true},
      {"twice", "FOO.ZIP f\nA.ZIP a\nFOO.ZIP again\n  | more\n", "",
       "FOO.ZIP f\nA.ZIP a\nFOO.ZIP again\n  | more\n", true},
      {"an entry added above it since", "A.ZIP a\nFOO.ZIP f\nB.ZIP b\n",
       "NEW.ZIP n\nA.ZIP a\nB.ZIP b\n", "NEW.ZIP n\nA.ZIP a\nFOO.ZIP f\nB.ZIP b\n", true},
      {"below a line that gained description lines", "A.ZIP a\nFOO.ZIP f\nB.ZIP b\n",
       "A.ZIP a\n  | new text of A\nB.ZIP b\n", "A.ZIP a\n  | new text of A\nFOO.ZIP f\nB.ZIP b\n",
       true},
      {"its neighbour above removed since", "A.ZIP a\nFOO.ZIP f\nB.ZIP b\n", "B.ZIP b\n",
       "B.ZIP b\nFOO.ZIP f\n", false},
      {"at the end of a list whose last line has none", "A.ZIP a\r\nFOO.ZIP f\r\nB.ZIP b\r\n",
       "B.ZIP b", "B.ZIP b\r\nFOO.ZIP f\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.write_file("area1/FILES.BBS", c.list);
    ListEdit removal(test_env(), list_path(), "FOO.ZIP", EditPurpose::kDelete, nullptr);
    ASSERT_TRUE(removal.read());
    ASSERT_TRUE(removal.remove_entries("FOO.ZIP"));
    if (!c.edited.empty())
      dir_.write_file("area1/FILES.BBS", c.edited);
    else
      dir_.write_file("area1/FILES.BBS", text_of(removal.lines()));
    ListEdit back(test_env(), list_path(), "FOO.ZIP", EditPurpose::kRestore, nullptr);
    ASSERT_TRUE(back.read());
    EXPECT_EQ(c.in_place, back.put_back(removal.removed()));
    EXPECT_EQ(c.back, text_of(back.lines()));
    EXPECT_EQ(lines_of_text(c.back), back.lines());
  }
}

// Several edits of one list in one run keep the backup of the list as it
// was before the run.
TEST_F(ListEditTest, ARunKeepsTheBackupOfItsFirstEdit) {
  const std::string list = "A.ZIP a\nB.ZIP b\nC.ZIP c\n";
  dir_.write_file("area1/FILES.BBS", list);
  RunBackups backups;
  for (const char* name : {"A.ZIP", "B.ZIP"}) {
    ListEdit edit(test_env(), list_path(), name, EditPurpose::kDelete, &backups);
    ASSERT_TRUE(edit.read());
    ASSERT_TRUE(edit.remove_entries(name));
    ASSERT_TRUE(edit.prepare());
    ASSERT_TRUE(edit.commit());
  }
  EXPECT_EQ("C.ZIP c\n", dir_.read_file("area1/FILES.BBS"));
  EXPECT_EQ(list, dir_.read_file("area1/FILES.bak"));
  EXPECT_EQ((std::vector<std::string>{"FILES.BBS", "FILES.bak"}), area1_names());
}

}  // namespace
}  // namespace dupsift
