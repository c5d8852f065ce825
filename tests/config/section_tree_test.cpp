// FileSectionTree: the sections a tree of directories holds, as the
// configuration reader puts them among the configured ones.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "config/definitions.h"
#include "config/settings.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace dupsift {
namespace {

// An environment whose listing of the named directories fails.
class UnreadableDirectoriesEnv : public platform::ForwardingEnv {
 public:
  UnreadableDirectoriesEnv(platform::Env& target, std::set<std::string> unreadable)
      : ForwardingEnv(target), unreadable_(std::move(unreadable)) {}
  bool list_directory(std::string_view path, std::vector<std::string>* names, int* error = nullptr,
                      std::vector<platform::FileKind>* kinds = nullptr) override {
    if (unreadable_.count(std::string(path)) != 0) {
      if (error != nullptr) *error = EACCES;
      return false;
    }
    return ForwardingEnv::list_directory(path, names, error, kinds);
  }

 private:
  std::set<std::string> unreadable_;
};

class SectionTreeTest : public ::testing::Test {
 protected:
  // The tree every case walks: sections at several depths, lists in mixed
  // case, two lists in one directory, links, the quarantine and the work
  // directory inside, directories without a list.
  void SetUp() override {
    root_ = dir_.path() + "/tree";
    for (const char* list :
         {"tree/files.bbs", "tree/Z/FILES.BBS", "tree/a/FILES.BBS", "tree/a-b/Files.Bbs",
          "tree/a/x/files.bbs", "tree/a/x/FILES.BBS", "tree/a/x/y/FILES.BBS",
          "tree/c/files.bbs/FILES.BBS", "tree/e/files.bbs", "tree/empty/deeper/FILES.BBS",
          "tree/quarantine/FILES.BBS", "tree/quarantine/sub/FILES.BBS", "tree/work/FILES.BBS",
          "outside/FILES.BBS", "my tree/FILES.BBS"}) {
      dir_.write_file(list, "A.ZIP  an archive\n");
    }
    dir_.write_file("tree/empty/README.TXT", "no list here\n");
    // Too long for a record, but without a list: no section and no fault.
    dir_.write_file("tree/long/" + std::string(80, 'l') + "/README.TXT", "");
    namespace fs = std::filesystem;
    fs::create_directory_symlink("../a-b", root_ + "/a/link");
    fs::create_directory_symlink("../outside", root_ + "/outside");
    fs::create_directory(root_ + "/d");
    fs::create_symlink("../a/FILES.BBS", root_ + "/d/FILES.BBS");
    // A dangling link is no list; the list of the directory is the next.
    fs::create_symlink("../nowhere", root_ + "/e/FILES.BBS");
    fs::create_directory_symlink("tree/quarantine", dir_.path() + "/qlink");
    fs::create_directory_symlink("tree", dir_.path() + "/treelink");
    platform::clear_directory_cache(test_env());
  }

  // Writes the configuration and reads it; *output receives the messages.
  bool read(const std::string& text, std::string* output, platform::Env* env = nullptr) {
    dir_.write_file("Dupsift.cfg", text);
    settings_ = Settings{};
    configuration_ = Configuration{};
    ::testing::internal::CaptureStdout();
    bool ok =
        read_configuration(env != nullptr ? *env : test_env(), path(), &settings_, &configuration_);
    *output = ::testing::internal::GetCapturedStdout();
    return ok;
  }
  std::string path() const { return dir_.path() + "/Dupsift.cfg"; }

  // The statements before the sections: the work directory and the
  // quarantine spelled otherwise than the walk meets them.
  std::string opening() const {
    return "WorkDirectory " + root_ + "/a/../work\nQuarantineDirectory " + dir_.path() +
           "/qlink\nDatabaseName MAIN\nDatabaseDirectory /db\n";
  }

  // The sections of every database, one "list in directory" line each.
  std::vector<std::string> sections() const {
    std::vector<std::string> lines;
    for (const DatabaseDefinition& database : configuration_.database_definitions) {
      for (const FileSectionDefinition& s : database.sections) {
        lines.push_back(database.name + ": " + s.filesbbs_path + " in " + s.directory);
      }
    }
    return lines;
  }

  testing::TempDir dir_;
  std::string root_;
  Settings settings_;
  Configuration configuration_;
};

TEST_F(SectionTreeTest, TheTreesSectionsComeInByteOrderAmongTheConfiguredOnes) {
  const std::string r = root_;
  // Where the tree stands with everything found, "in" joining list and
  // directory as sections() does.
  auto found = [](const std::string& root, const std::string& name = "MAIN") {
    std::vector<std::string> lines;
    for (const char* s :
         {"/files.bbs in ", "/Z/FILES.BBS in /Z", "/a/FILES.BBS in /a", "/a-b/Files.Bbs in /a-b",
          "/a/x/FILES.BBS in /a/x", "/a/x/y/FILES.BBS in /a/x/y",
          "/c/files.bbs/FILES.BBS in /c/files.bbs", "/d/FILES.BBS in /d", "/e/files.bbs in /e",
          "/empty/deeper/FILES.BBS in /empty/deeper"}) {
      std::string line = s;
      size_t in = line.find(" in ");
      lines.push_back(name + ": " + root + line.substr(0, in) + " in " + root +
                      line.substr(in + 4));
    }
    return lines;
  };
  auto joined = [](std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  auto without = [](std::vector<std::string> lines, const std::set<size_t>& dropped) {
    std::vector<std::string> kept;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (dropped.count(i) == 0) kept.push_back(lines[i]);
    }
    return kept;
  };
  struct Case {
    std::string text;
    std::vector<std::string> sections;
  };
  const std::vector<Case> cases = {
      {opening() + "FileSectionTree " + r + "\n", found(r)},
      // A closing separator is not part of the directories.
      {opening() + "FileSectionTree " + r + "/ ; the whole area\n", found(r)},
      {opening() + "FileSectionTree \"" + r + "\"\n", found(r)},
      // The quarantine and the work directory set after the tree still
      // hold no sections; unset, they are sections like any other.
      {"DatabaseName MAIN\nDatabaseDirectory /db\nFileSectionTree " + r + "\nWorkDirectory " + r +
           "/work\nQuarantineDirectory " + r + "/quarantine/\n",
       found(r)},
      {"DatabaseName MAIN\nDatabaseDirectory /db\nFileSectionTree " + r + "\n",
       joined({found(r),
               {"MAIN: " + r + "/quarantine/FILES.BBS in " + r + "/quarantine",
                "MAIN: " + r + "/quarantine/sub/FILES.BBS in " + r + "/quarantine/sub",
                "MAIN: " + r + "/work/FILES.BBS in " + r + "/work"}})},
      // A root that is a link is followed: the configuration names it.
      {opening() + "FileSectionTree " + dir_.path() + "/treelink\n",
       found(dir_.path() + "/treelink")},
      {opening() + "FileSectionTree \"" + dir_.path() + "/my tree\"\n",
       {"MAIN: " + dir_.path() + "/my tree/FILES.BBS in " + dir_.path() + "/my tree"}},
      // A tree inside the quarantine holds nothing.
      {opening() + "FileSectionTree " + r + "/quarantine/sub\n", {}},
      // A configured section stays where it is configured, before the tree
      // or after it, and the tree does not repeat it.
      {opening() + "FileSection_FILESBBS " + r + "/a/x/FILES.BBS\nFileSectionTree " + r +
           "\nFileSection_FILESBBS " + r + "/d/files.bbs\nFileSection_FILESBBS /other/FILES.BBS\n",
       joined(
           {{"MAIN: " + r + "/a/x/FILES.BBS in " + r + "/a/x"},
            without(found(r), {4, 7}),
            {"MAIN: " + r + "/d/files.bbs in " + r + "/d", "MAIN: /other/FILES.BBS in /other"}})},
      // A section whose archives lie elsewhere counts by that directory.
      {opening() + "FileSection_FILESBBS /lists/A.BBS\nFileSection_Directory " + r +
           "/Z\nFileSectionTree " + r + "\n",
       joined({{"MAIN: /lists/A.BBS in " + r + "/Z"}, without(found(r), {1})})},
      // A second tree adds only what the first did not find.
      {opening() + "FileSectionTree " + r + "/a\nFileSectionTree " + r + "\n",
       joined({{found(r)[2], found(r)[4], found(r)[5]}, without(found(r), {2, 4, 5})})},
      // Each tree belongs to the database completed last.
      {opening() + "FileSectionTree " + r + "/a/x\nDatabaseName OTHER\nDatabaseDirectory /db2\n" +
           "FileSectionTree " + r + "/a/x\nFileSection_FILESBBS /b/FILES.BBS\n",
       {"MAIN: " + r + "/a/x/FILES.BBS in " + r + "/a/x",
        "MAIN: " + r + "/a/x/y/FILES.BBS in " + r + "/a/x/y",
        "OTHER: " + r + "/a/x/FILES.BBS in " + r + "/a/x",
        "OTHER: " + r + "/a/x/y/FILES.BBS in " + r + "/a/x/y", "OTHER: /b/FILES.BBS in /b"}},
  };
  for (const Case& c : cases) {
    std::string output;
    EXPECT_TRUE(read(c.text, &output)) << c.text;
    EXPECT_EQ("", output) << c.text;
    EXPECT_EQ(c.sections, sections()) << c.text;
  }
}

TEST_F(SectionTreeTest, ADirectoryThatCannotBeReadBelowTheRootIsPassedOver) {
  UnreadableDirectoriesEnv env(test_env(), {root_ + "/a"});
  std::string output;
  EXPECT_TRUE(read(opening() + "FileSectionTree " + root_ + "\n", &output, &env));
  EXPECT_EQ("", output);
  const std::string r = root_;
  EXPECT_EQ((std::vector<std::string>{
                "MAIN: " + r + "/files.bbs in " + r, "MAIN: " + r + "/Z/FILES.BBS in " + r + "/Z",
                "MAIN: " + r + "/a-b/Files.Bbs in " + r + "/a-b",
                "MAIN: " + r + "/c/files.bbs/FILES.BBS in " + r + "/c/files.bbs",
                "MAIN: " + r + "/d/FILES.BBS in " + r + "/d",
                "MAIN: " + r + "/e/files.bbs in " + r + "/e",
                "MAIN: " + r + "/empty/deeper/FILES.BBS in " + r + "/empty/deeper"}),
            sections());
}

TEST_F(SectionTreeTest, FaultsNameTheTreesLine) {
  // Deep enough that the directory, or only its list, is too long.
  std::string deep = "deep/" + std::string(74 - root_.size(), 'd');
  dir_.write_file("tree/" + deep + "/FILES.BBS", "");
  std::string fitting = "fits/" + std::string(73 - root_.size(), 'f');
  dir_.write_file("tree/" + fitting + "/files.bbs", "");
  ASSERT_EQ(80u, (root_ + "/" + deep).size());
  ASSERT_EQ(79u, (root_ + "/" + fitting).size());
  UnreadableDirectoriesEnv unreadable(test_env(), {root_ + "/a"});

  struct Case {
    std::string text;
    std::string message;
    int line;
    platform::Env* env = nullptr;
  };
  const std::string after = "FileSection_FILESBBS /b/FILES.BBS\n";
  const std::vector<Case> cases = {
      {"FileSectionTree " + root_ + "\n", "No DatabaseName defined\n", 1},
      {"DatabaseName M\nFileSectionTree " + root_ + "\n",
       "No DatabaseDirectory defined for Database M\n", 2},
      {opening() + "FileSectionTree\n", "Invalid FileSectionTree statement\n", 5},
      {opening() + "FileSectionTree \"\"\n", "Invalid FileSectionTree statement\n", 5},
      {opening() + "FileSectionTree " + dir_.path() + "/my tree\n",
       "'tree' follows the path; a path with blanks is written in double quotes\n", 5},
      {opening() + "FileSection_FILESBBS /b/FILES.BBS\nFileSectionTree " + root_ +
           "\nFileSection_Directory /srv\n",
       "FileSection_Directory follows a FileSectionTree, not a FileSection_FILESBBS\n", 7},
      // The root's faults, found once the whole file is read.
      {opening() + "FileSectionTree " + root_ + "/none\n" + after,
       "FileSectionTree directory '" + root_ + "/none' does not exist\n", 5},
      {opening() + "FileSectionTree " + root_ + "/d/nowhere/x\n" + after,
       "FileSectionTree directory '" + root_ + "/d/nowhere/x' does not exist\n", 5},
      {opening() + "FileSectionTree " + root_ + "/files.bbs\n" + after,
       "FileSectionTree '" + root_ + "/files.bbs' is not a directory\n", 5},
      {opening() + "FileSectionTree " + root_ + "/a/FILES.BBS/\n" + after,
       "FileSectionTree '" + root_ + "/a/FILES.BBS/' is not a directory\n", 5},
      {opening() + "FileSectionTree " + root_ + "/e/FILES.BBS\n" + after,
       "FileSectionTree directory '" + root_ + "/e/FILES.BBS' does not exist\n", 5},
      {opening() + after + "FileSectionTree " + root_ + "/a\n",
       "Could not read FileSectionTree directory '" + root_ +
           "/a'\nOS Error = 13 (Permission denied)\n",
       6, &unreadable},
  };
  for (const Case& c : cases) {
    std::string output;
    EXPECT_FALSE(read(c.text, &output, c.env)) << c.text;
    EXPECT_EQ("Line " + std::to_string(c.line) + " of '" + path() + "': " + c.message, output)
        << c.text;
  }

  // A section too long for a record is the fault of a configured path too.
  struct LongCase {
    std::string text;
    std::string path;
  };
  const std::vector<LongCase> long_cases = {
      {opening() + "FileSectionTree " + root_ + "/deep\n" + after, root_ + "/" + deep},
      {opening() + "FileSectionTree " + root_ + "\n" + after, root_ + "/" + deep},
      {opening() + "FileSectionTree " + root_ + "/fits\n" + after,
       root_ + "/" + fitting + "/files.bbs"},
  };
  for (const LongCase& c : long_cases) {
    std::string output;
    EXPECT_FALSE(read(c.text, &output)) << c.text;
    EXPECT_EQ("Path '" + c.path + "' in line 5 of '" + path() +
                  "' is longer than the 79 characters a database can hold\n",
              output);
  }
}

}  // namespace
}  // namespace dupsift
