// IgnoreFileList end to end: the members it names take no part in the
// DUPCONTENTS report nor in RESETDATES's choice; the database keeps them.
// Also the checks BUILD and UPDATE make before they touch the database.
#include <gtest/gtest.h>

#include "support/collection.h"

namespace dupsift::testing {
namespace {

class IgnoreListE2eTest : public ::testing::Test {
 protected:
  // A.ZIP and B.ZIP share only the collector's FILE_ID.DIZ, the newest
  // member of each; C.ZIP holds nothing else.
  void SetUp() override {
    c_.write_config({"area1"});
    const std::string diz = listing_line(40, "06-15-99", "12:30", "FILE_ID.DIZ") + "\n";
    c_.write("area1/A.ZIP", diz + listing_line(100, "01-02-94", "10:00", "A.EXE") + "\n");
    c_.write("area1/B.ZIP", diz + listing_line(200, "03-04-95", "11:00", "B.EXE") + "\n");
    c_.write("area1/C.ZIP", diz);
    c_.write("area1/FILES.BBS", "A.ZIP  a\nB.ZIP  b\nC.ZIP  c\n");
    c_.write("ignore.lst", "; added by the collector\n\nfile_id.*\n");
    ASSERT_EQ(0, c_.run({"build", "database", "main", "/Quiet"}).exit_code);
  }

  std::string contents_report(const std::string& extra) {
    c_.write_config({"area1"}, extra);
    RunResult r = c_.run(
        {"analyze", "database", "main", "/Report=DUPCONTENTS", "/Output=report.txt", "/Quiet"});
    EXPECT_EQ(0, r.exit_code);
    return c_.read("report.txt");
  }

  Collection c_;
};

TEST_F(IgnoreListE2eTest, IgnoredMembersLeaveTheContentsReport) {
  std::string without = contents_report("");
  // FILE_ID.DIZ alone makes C.ZIP match the others at 100 %, and they it.
  EXPECT_NE(std::string::npos, without.find("Number of matching file groups: 1")) << without;
  EXPECT_EQ(without, contents_report(""));

  std::string with = contents_report("IgnoreFileList " + c_.root() + "/ignore.lst\n");
  EXPECT_NE(std::string::npos, with.find("Number of matching file groups: 0")) << with;
  EXPECT_EQ(std::string::npos, with.find("Source :")) << with;
}

TEST_F(IgnoreListE2eTest, IgnoredMembersTakeNoPartInTheNewestMemberChoice) {
  c_.write_config({"area1"}, "IgnoreFileList " + c_.root() + "/ignore.lst\n");
  RunResult r = c_.run({"resetdates", "database", "main", "/Quiet"});
  EXPECT_EQ(0, r.exit_code);
  DatabaseFiles files = c_.database();
  ASSERT_EQ(3u, files.archives.size());
  EXPECT_EQ(
      (std::vector<int>{1994, 1, 2, 10, 0}),
      (std::vector<int>{files.archives[0].year, files.archives[0].month, files.archives[0].day,
                        files.archives[0].hour, files.archives[0].minute}));
  EXPECT_EQ(1995, files.archives[1].year);
  // The database keeps the ignored members.
  EXPECT_EQ(2, files.archives[0].member_count);

  // Without the list the collector's file, stamped at 12:30 by a 24-hour
  // listing, is the newest, and stays at half past noon.
  c_.write_config({"area1"});
  EXPECT_EQ(0, c_.run({"resetdates", "database", "main", "/Quiet"}).exit_code);
  files = c_.database();
  EXPECT_EQ(
      (std::vector<int>{1999, 6, 15, 12, 30}),
      (std::vector<int>{files.archives[0].year, files.archives[0].month, files.archives[0].day,
                        files.archives[0].hour, files.archives[0].minute}));
}

TEST_F(IgnoreListE2eTest, AListThatCannotBeReadEndsTheRunAtStartUp) {
  c_.write_config({"area1"}, "IgnoreFileList " + c_.root() + "/none.lst\n");
  RunResult r = c_.run({"display", "database", "main"});
  EXPECT_EQ(1, r.exit_code);
  // DISPLAY's standard output holds the listing alone, so its messages go
  // to standard error.
  EXPECT_EQ("", r.output);
  EXPECT_EQ(banner() + "Could not open IgnoreFileList file '" + c_.root() +
                "/none.lst'\nOS Error = 2 (No such file or directory)\n\nInvalid configuration "
                "file 'Dupsift.cfg'.\n\n",
            r.errors);
}

// A misspelt archiver is found out before BUILD or UPDATE opens the
// database: one message, the action's code, the files byte for byte.
TEST_F(IgnoreListE2eTest, AnArchiverNotOnPathStopsBuildAndUpdateBeforeTheDatabase) {
  std::string bytes = c_.database_bytes();
  std::string config = c_.read("Dupsift.cfg");
  config.replace(config.find("\"cat %a\""), 8, "\"unzipp %a\"");
  c_.write("Dupsift.cfg", config);
  for (const char* action : {"build", "update"}) {
    RunResult r = c_.run({action, "database", "main", "/Quiet"});
    EXPECT_EQ(std::string(action) == "build" ? 2 : 3, r.exit_code) << action;
    EXPECT_EQ(banner() +
                  "Could not find archive program 'unzipp' for archive type ZIP; the "
                  "database is left as it was\n",
              r.errors);
    EXPECT_EQ("", r.output);
    EXPECT_EQ(bytes, c_.database_bytes()) << action;
  }
}

}  // namespace
}  // namespace dupsift::testing
