// FileSectionTree end to end: BUILD over the sections a tree holds, UPDATE
// meeting a directory added to it, and configured sections among them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/collection.h"

namespace dupsift::testing {
namespace {

// Every test starts from the same small tree on disk, writes a configuration, runs the program
// through Collection and compares the stored directories and archive lines with expected lists.
// SetUp writes no configuration itself, so write_config comes before the first run. Order counts
// in both comparisons, so a section stored at the wrong place fails a test just as a missing or
// repeated one does.
class SectionTreeRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = c_.root();
    // The collection's root is the tree: its work directory lies inside,
    // and so does the quarantine, each with a list that is no section's.
    add_section("area/b", "Files.Bbs", "B");
    // The lists differ in the case of their names, and area/b is made before area/a, so neither an
    // exact-case match nor the order of creation would give the sections the tests expect.
    add_section("area/a", "FILES.BBS", "A");
    add_section("area/a/x", "files.bbs", "X");
    add_section("work", "FILES.BBS", "W");
    add_section("quarantine", "FILES.BBS", "Q");
    c_.write("area/empty/README.TXT", "no list here\n");
  }

  // A section directory with one archive NAME.ZIP listed in `list`.
  void add_section(const std::string& directory, const std::string& list, const std::string& name) {
    c_.write(directory + "/" + list, name + ".ZIP  the " + name + " package\n");
    // The archive is plain text: one listing line for its only member. Its length plus the newline
    // is the size archive() works out again, so the two must change together.
    c_.write(directory + "/" + name + ".ZIP",
             listing_line(100, "12-31-94", "13:45", name + ".TXT") + "\n");
    c_.touch(directory + "/" + name + ".ZIP", "199502030405.06");
  }

  void write_config(const std::vector<std::string>& configured) {
    c_.write_config(configured, "QuarantineDirectory " + root_ + "/quarantine\nFileSectionTree " +
                                    root_ + "\n");
  }

  // The section directories the database holds, in its order.
  std::vector<std::string> stored_sections() const {
    std::vector<std::string> directories;
    for (const DirectoryRecord& record : c_.database().directories) {
      directories.push_back(record.directory_text());
    }
    return directories;
  }

  std::string archive(const std::string& directory, const std::string& name) const {
    // For area/a and A the result is root_, then "/area/a\A.ZIP", the size, the date add_section
    // stamps with touch, and the member A.TXT with 12-31-94 written as 1994-12-31.
    const size_t size = listing_line(100, "12-31-94", "13:45", name + ".TXT").size() + 1;
    return root_ + "/" + directory + "\\" + name + ".ZIP " + std::to_string(size) +
           " 1995-02-03 04:05:06: " + name + ".TXT 100 1994-12-31 13:45:00";
  }

  Collection c_;
  std::string root_;
};

TEST_F(SectionTreeRunTest, BuildIndexesTheTreeAndUpdateFindsANewDirectory) {
  write_config({});
  RunResult r = c_.run({"build", "database", "main"});
  EXPECT_EQ(0, r.exit_code) << r.output << r.errors;
  EXPECT_EQ((std::vector<std::string>{root_ + "/area/a", root_ + "/area/a/x", root_ + "/area/b"}),
            stored_sections());
  EXPECT_EQ((std::vector<std::string>{archive("area/a", "A"), archive("area/a/x", "X"),
                                      archive("area/b", "B")}),
            c_.summary());

  // Sorted by bytes, area/a-new would fall between area/a and area/a/x, because '-' comes before
  // '/'. The update is expected to append it after area/b, so sections already stored keep their
  // places.
  add_section("area/a-new", "FILES.BBS", "N");
  r = c_.run({"update", "database", "main"});
  EXPECT_EQ(0, r.exit_code) << r.output << r.errors;
  EXPECT_NE(std::string::npos,
            r.output.find("Adding newly configured section '" + root_ + "/area/a-new'\n"))
      << r.output;
  // The four listed archives are A, X, B and N, and only N is added. The comparison runs to the
  // end of the output, so nothing may follow the summary.
  EXPECT_EQ(summary_lines({.listed = 4, .added = 1, .members = 1}),
            r.output.substr(r.output.find("Archives")))
      << r.output;
  EXPECT_EQ((std::vector<std::string>{root_ + "/area/a", root_ + "/area/a/x", root_ + "/area/b",
                                      root_ + "/area/a-new"}),
            stored_sections());
  EXPECT_EQ((std::vector<std::string>{archive("area/a", "A"), archive("area/a/x", "X"),
                                      archive("area/b", "B"), archive("area/a-new", "N")}),
            c_.summary());

  // A second update finds nothing new: the section is stored once.
  std::string before = c_.database_bytes();
  r = c_.run({"update", "database", "main"});
  EXPECT_EQ(0, r.exit_code) << r.output << r.errors;
  EXPECT_EQ(before, c_.database_bytes());
}

TEST_F(SectionTreeRunTest, AConfiguredSectionTheTreeFindsIsIndexedOnceAtItsPlace) {
  write_config({"area/b"});
  RunResult r = c_.run({"build", "database", "main"});
  EXPECT_EQ(0, r.exit_code) << r.output << r.errors;
  // The configured section comes first, then what the tree adds in its own order; area/b is not
  // repeated there.
  EXPECT_EQ((std::vector<std::string>{root_ + "/area/b", root_ + "/area/a", root_ + "/area/a/x"}),
            stored_sections());
  EXPECT_EQ((std::vector<std::string>{archive("area/b", "B"), archive("area/a", "A"),
                                      archive("area/a/x", "X")}),
            c_.summary());
}

TEST_F(SectionTreeRunTest, ARootThatCannotBeReadEndsTheRunAtStartUp) {
  // Mode 000 does not stop root from reading a directory, so the run needs a wrapper that drops
  // privileges. Without one the test still works for an ordinary user and is skipped only for
  // root.
  if (unprivileged().empty() && run_shell("test \"$(id -u)\" = 0") == 0) {
    GTEST_SKIP() << "no way to drop root's privileges here";
  }
  write_config({});
  ASSERT_EQ(0, run_shell("chmod 000 " + shell_quote(root_ + "/area")));
  c_.write("Dupsift.cfg", c_.read("Dupsift.cfg") + "FileSectionTree " + root_ + "/area\n");
  RunResult r = c_.run_wrapped(unprivileged(), {"build", "database", "main"});
  EXPECT_EQ(1, r.exit_code);
  EXPECT_EQ("", r.output);
  // The first tree passes the directory over; the second, its root, cannot.
  EXPECT_EQ(banner() + "Line 9 of 'Dupsift.cfg': Could not read FileSectionTree directory '" +
                root_ +
                "/area'\nOS Error = 13 (Permission denied)\n\nInvalid configuration file "
                "'Dupsift.cfg'.\n\n",
            r.errors);
  // The checks above are EXPECTs, which do not return early, so the mode is restored even when one
  // fails; an ordinary user could not empty the directory otherwise.
  ASSERT_EQ(0, run_shell("chmod 755 " + shell_quote(root_ + "/area")));
}

}  // namespace
}  // namespace dupsift::testing
