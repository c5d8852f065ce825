/*
 * Checks how a listed name is matched to a directory entry: the exact spelling wins, then a single
 * name differing only in case, while several such names are reported as ambiguous. One test runs a
 * table over ordinary files; the other covers entries that are not.
 */
#include "filesbbs/archive_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace dupsift {
namespace {

TEST(FindListedFileTest, TakesTheNameAsListedThenTheOnlyOtherCaseElseSaysThereAreSeveral) {
  struct Case {
    const char* label;
    std::vector<std::string> files;
    std::string spelling;
    ListedFileMatch match;
    std::string name;
    // Filled only for kSeveral, in byte order; the first, A.zip, is also the expected name.
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"spelt as on disk",
       {"PKG.ZIP", "pkg.zip"},
       "PKG.ZIP",
       ListedFileMatch::kExact,
       "PKG.ZIP",
       {}},
      {"the other one spelt",
       {"PKG.ZIP", "pkg.zip"},
       "pkg.zip",
       ListedFileMatch::kExact,
       "pkg.zip",
       {}},
      {"one file in another case", {"Foo.Zip"}, "FOO.ZIP", ListedFileMatch::kFolded, "Foo.Zip", {}},
      {"several, none spelt",
       {"a.ZIP", "A.zip", "a.zip"},
       "A.ZIP",
       ListedFileMatch::kSeveral,
       "A.zip",
       {"A.zip", "a.ZIP", "a.zip"}},
      {"none", {"OTHER.ZIP"}, "PKG.ZIP", ListedFileMatch::kMissing, "PKG.ZIP", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir dir;
    // Names differing only in case must stay separate files, so this needs a case-sensitive file
    // system.
    for (const std::string& file : c.files) dir.write_file(file, file);
    std::unique_ptr<platform::Env> env = platform::make_posix_env();
    ListedFile found = find_listed_file(*env, dir.path(), c.spelling);
    EXPECT_EQ(c.match, found.match);
    EXPECT_EQ(c.name, found.name);
    // Joined with a backslash even on POSIX, and set for a missing file too.
    EXPECT_EQ(dir.path() + "\\" + c.name, found.path);
    EXPECT_EQ(c.names, found.names);
  }
}

TEST(FindListedFileTest, ALinkOrAFifoOfTheListedNameIsTheListedFile) {
  testing::TempDir dir;
  dir.write_file("pkg.zip", "x");
  // The link dangles: a lookup that followed it would settle for pkg.zip and return kFolded.
  ASSERT_EQ(0, ::symlink("missing.zip", (dir.path() + "/PKG.ZIP").c_str()));
  ASSERT_EQ(0, ::mkfifo((dir.path() + "/TOOL.ZIP").c_str(), 0600));
  dir.write_file("tool.zip", "x");
  std::unique_ptr<platform::Env> env = platform::make_posix_env();
  EXPECT_EQ(ListedFileMatch::kExact, find_listed_file(*env, dir.path(), "PKG.ZIP").match);
  // A lookup limited to regular files would return kFolded for tool.zip.
  EXPECT_EQ(ListedFileMatch::kExact, find_listed_file(*env, dir.path(), "TOOL.ZIP").match);
}

}  // namespace
}  // namespace dupsift
