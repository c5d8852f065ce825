// Two runs on one database: the run that opens it holds it until it ends,
// and a second run fails at once with a clear message and its action's exit
// code, leaving the database to the first. A run that is killed leaves
// neither its hold nor a database the next run cannot read.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/collection.h"

namespace dupsift::testing {
namespace {

class ConcurrencyTest : public ::testing::Test {
 protected:
  // Two sections of cat-listed ZIP archives. The ARJ archiver `hold` holds
  // the run that lists the first ARJ archive until the test releases it.
  void SetUp() override {
    c_.write_config({"area1", "area2"},
                    std::string("ArchiveExtension ARJ\nArchiveList \"hold %a\"\n"
                                "ArchiveListFormat \"") +
                        kCatFormat + "\"\n");
    // It also lets go when the collection is removed, so that none is left
    // behind by a test that failed.
    c_.write_program("hold", "#!/bin/sh\nif [ ! -e " + held() + " ]; then\n  : > " + held() +
                                 "\n  while [ -d " + shell_quote(c_.root()) + " ] && [ ! -e " +
                                 shell_quote(c_.root() + "/release") +
                                 " ]; do sleep 0.02; done\nfi\nexec cat \"$1\"\n");
    for (const char* path : {"area1/A.ZIP", "area1/B.ZIP", "area1/HELD.ARJ", "area2/C.ZIP"}) {
      c_.write(path, listing_line(10, "12-31-94", "13:45", "MEMBER.TXT") + "\n");
      c_.touch(path, "199502030405.06");
    }
    c_.write("area1/FILES.BBS", "A.ZIP  first\nB.ZIP  second\n");
    c_.write("area2/FILES.BBS", "C.ZIP  third\n");
  }
  void TearDown() override {
    // An archiver left holding after its run was killed ends now.
    c_.write("release", "");
  }

  std::string held() const { return shell_quote(c_.root() + "/held"); }
  bool wait_until_held() const { return wait_for_file(c_.root() + "/held"); }
  void list_held_archive() { c_.write("area1/FILES.BBS", "A.ZIP  first\nHELD.ARJ  held\nB.ZIP\n"); }

  // A fresh database of A.ZIP and B.ZIP, whose list then names the archive
  // that holds the next run.
  void build_then_list_held_archive() {
    c_.remove("held");
    c_.remove("release");
    c_.write("area1/FILES.BBS", "A.ZIP  first\nB.ZIP  second\n");
    ASSERT_EQ(0, c_.run({"build", "database", "main", "/Quiet"}).exit_code);
    list_held_archive();
  }

  std::vector<std::string> sorted_summary() const {
    std::vector<std::string> summary = c_.summary();
    std::sort(summary.begin(), summary.end());
    return summary;
  }
  // What a clean build of the collection holds, order aside.
  std::vector<std::string> clean_build_summary() {
    EXPECT_EQ(0, c_.run({"build", "database", "main", "/Quiet"}).exit_code);
    return sorted_summary();
  }

  Collection c_;
};

TEST_F(ConcurrencyTest, ASecondRunOnAHeldDatabaseFailsAtOnceAndTheFirstCompletes) {
  const std::string db = c_.root() + "/db/MAIN'\n";
  const std::string in_use =
      "Database '" + c_.root() + "/db/MAIN' is in use by another run of Dupsift\n";
  struct Second {
    std::vector<std::string> args;
    std::string opening;
    int code;
  };
  const Second seconds[] = {
      {{"build", "database", "main"}, "Overwriting existing Database '" + db, 2},
      {{"update", "database", "main"}, "Updating existing Database '" + db, 3},
      {{"analyze", "database", "main"}, "Analyzing existing Database '" + db, 3},
      {{"display", "database", "main"}, "Displaying existing Database '" + db, 4},
      {{"resetdates", "database", "main"}, "Resetting Dates existing Database '" + db, 4},
      {{"purge", "database", "main", "/Input=report.txt"}, "Purging existing Database '" + db, 5},
  };
  for (const char* first : {"build", "update"}) {
    SCOPED_TRACE(first);
    ASSERT_NO_FATAL_FAILURE(build_then_list_held_archive());

    BackgroundRun holder(c_.root(), {first, "database", "main", "/Quiet"}, c_.environment());
    ASSERT_TRUE(wait_until_held());
    std::string bytes = c_.database_bytes();
    for (const Second& second : seconds) {
      SCOPED_TRACE(second.args[0]);
      // A run that waited for the database would end by the timeout (124).
      RunResult r = c_.run_wrapped("timeout 60", second.args);
      // ANALYZE and DISPLAY keep standard output for their data.
      const bool data = second.args[0] == "analyze" || second.args[0] == "display";
      EXPECT_EQ(banner() + second.opening + in_use, data ? r.errors : r.output);
      if (data) {
        EXPECT_EQ("", r.output);
      }
      EXPECT_EQ(second.code, r.exit_code);
      EXPECT_EQ(bytes, c_.database_bytes());
    }
    c_.write("release", "");
    RunResult r = holder.wait();
    EXPECT_EQ(banner(), r.output);
    EXPECT_EQ(0, r.exit_code);
    std::vector<std::string> summary = sorted_summary();
    EXPECT_EQ(4u, summary.size());
    EXPECT_EQ(clean_build_summary(), summary);
  }
}

TEST_F(ConcurrencyTest, ARunOnAnotherDatabaseIsNotHeldUp) {
  c_.write_config({"area1"}, std::string("ArchiveExtension ARJ\nArchiveList \"hold %a\"\n"
                                         "ArchiveListFormat \"") +
                                 kCatFormat +
                                 "\"\n"
                                 "DatabaseName OTHER\n"
                                 "DatabaseDirectory " +
                                 c_.root() +
                                 "/db\n"
                                 "FileSection_FILESBBS " +
                                 c_.root() + "/area2/FILES.BBS\n");
  list_held_archive();
  BackgroundRun holder(c_.root(), {"build", "database", "main", "/Quiet"}, c_.environment());
  ASSERT_TRUE(wait_until_held());
  RunResult other = c_.run_wrapped("timeout 60", {"build", "database", "other", "/Quiet"});
  EXPECT_EQ(banner(), other.output);
  EXPECT_EQ(0, other.exit_code);
  c_.write("release", "");
  EXPECT_EQ(0, holder.wait().exit_code);
  EXPECT_EQ(
      std::vector<std::string>{c_.root() + "/area2\\C.ZIP 38 1995-02-03 04:05:06: MEMBER.TXT 10 "
                                           "1994-12-31 13:45:00"},
      database_summary(c_.root() + "/db", "other"));
}

// A run killed while its archiver still runs: the archiver does not keep
// the database held, and the next UPDATE completes what the killed run
// began.
TEST_F(ConcurrencyTest, AKilledRunLeavesNoHoldAndADatabaseTheNextUpdateCompletes) {
  for (const char* first : {"build", "update"}) {
    SCOPED_TRACE(first);
    ASSERT_NO_FATAL_FAILURE(build_then_list_held_archive());

    BackgroundRun killed(c_.root(), {first, "database", "main", "/Quiet"}, c_.environment());
    ASSERT_TRUE(wait_until_held());
    ASSERT_EQ(0, run_shell("kill -KILL " + std::to_string(killed.pid())));
    EXPECT_EQ(128 + 9, killed.wait().exit_code);

    // The held archiver is still running; it lists at once for this run.
    RunResult r = c_.run_wrapped("timeout 60", {"update", "database", "main", "/Quiet"});
    EXPECT_EQ(banner(), r.output);
    EXPECT_EQ(0, r.exit_code);
    std::vector<std::string> summary = sorted_summary();
    EXPECT_EQ(4u, summary.size());
    EXPECT_EQ(clean_build_summary(), summary);
    c_.write("release", "");
  }
}

}  // namespace
}  // namespace dupsift::testing
