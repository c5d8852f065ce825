// Faults end to end: a full disk, read-only database files, an unusable work
// directory, archivers that misbehave, and runs stopped at any write. Each
// fault is reported with the action's exit code, nothing on disk but the
// database changes, and the next run reads the database and completes it.
#include <gtest/gtest.h>

#include <algorithm>

#include "driver/text.h"
#include "support/collection.h"

namespace dupsift::testing {
namespace {

// The archives of a collection: `sections` sections area1, area2, ...,
// each listing `archives` archives of `members` members.
struct Layout {
  int sections = 1;
  int archives = 1;
  int members = 1;
};

std::vector<std::string> sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

class FaultsTest : public ::testing::Test {
 protected:
  // Writes the configuration, each section's FILES.BBS and its archives
  // (cat-listed, named S<section>A<archive>.ZIP); `extra` goes at the end
  // of the configuration.
  static void lay_out(Collection& c, const Layout& layout, const std::string& extra = "") {
    std::vector<std::string> sections;
    for (int s = 1; s <= layout.sections; ++s) {
      std::string section = "area" + std::to_string(s);
      sections.push_back(section);
      std::string list = "Files of " + section + "\n";
      for (int a = 1; a <= layout.archives; ++a) {
        std::string name = str_printf("S%dA%d.ZIP", s, a);
        list += name + "  archive " + std::to_string(a) + "\n";
        std::string listing;
        for (int m = 1; m <= layout.members; ++m) {
          listing +=
              listing_line(100 * a + m, "12-31-94", "13:45", str_printf("M%d.TXT", m)) + "\n";
        }
        c.write(section + "/" + name, listing);
        c.touch(section + "/" + name, "199502030405.06");
      }
      c.write(section + "/FILES.BBS", list);
    }
    c.write_config(sections, extra);
  }

  // Every FILES.BBS and archive file of the layout, so that a test can
  // show that a run changed none of them.
  static std::string collection_bytes(const Collection& c, const Layout& layout) {
    std::string bytes;
    for (int s = 1; s <= layout.sections; ++s) {
      std::string section = "area" + std::to_string(s) + "/";
      bytes += c.read(section + "FILES.BBS") + "|";
      for (int a = 1; a <= layout.archives; ++a) {
        bytes += c.read(section + str_printf("S%dA%d.ZIP", s, a)) + "|";
      }
    }
    return bytes;
  }

  // What a clean build of the collection as it stands holds; the database
  // files are put back as they were.
  static std::vector<std::string> clean_build_summary(Collection& c) {
    std::string dir = c.read("db/main.dir"), arc = c.read("db/main.arc"),
                con = c.read("db/main.con");
    EXPECT_EQ(0, c.run({"build", "database", "main", "/Quiet"}).exit_code);
    std::vector<std::string> summary = sorted(c.summary());
    c.write("db/main.dir", dir);
    c.write("db/main.arc", arc);
    c.write("db/main.con", con);
    return summary;
  }

  // An UPDATE completes what a faulty run left: it ends with 0 (having
  // reported nothing, or `may_report`), a second one finds nothing to do and
  // leaves the files as they are, and the database holds what a clean build
  // would.
  static void expect_update_completes(Collection& c, const std::string& may_report = "") {
    RunResult first = c.run({"update", "database", "main", "/Quiet"});
    if (may_report.empty() || first.output != banner() + may_report) {
      EXPECT_EQ(banner(), first.output);
    }
    EXPECT_EQ(0, first.exit_code);
    std::string bytes = c.database_bytes();
    RunResult second = c.run({"update", "database", "main", "/Quiet"});
    EXPECT_EQ(banner(), second.output);
    EXPECT_EQ(0, second.exit_code);
    EXPECT_EQ(bytes, c.database_bytes());
    std::vector<std::string> summary = sorted(c.summary());
    EXPECT_EQ(clean_build_summary(c), summary);
  }
};

// RLIMIT_FSIZE stands for a full disk: a write beyond 1000 bytes fails (the
// captured output stays below it). Which database file reaches the limit
// first depends on the layout.
TEST_F(FaultsTest, ADiskThatFillsIsReportedAndTheNextUpdateCompletesTheDatabase) {
  struct Case {
    const char* what;
    const char* action;
    Layout before;  // what an earlier build indexed (not for a build)
    Layout after;
    const char* full_file;
    int code;
  };
  const Case cases[] = {
      {"build, contents file", "build", {}, {1, 4, 10}, "con", 2},
      {"build, archive file", "build", {}, {1, 24, 1}, "arc", 2},
      {"build, directory file", "build", {}, {7, 1, 1}, "dir", 2},
      {"update, contents file", "update", {1, 2, 10}, {1, 4, 10}, "con", 3},
      {"update, archive file", "update", {1, 19, 1}, {1, 24, 1}, "arc", 3},
      {"update, new section", "update", {1, 1, 1}, {7, 1, 1}, "dir", 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Collection c;
    std::string db = c.root() + "/db\\main.";
    std::string message =
        std::string(k.full_file) == "con" ? "Could not write to contents database '" + db +
                                                "con'.  Database may have to be re-built.\n"
        : std::string(k.full_file) == "arc" ? "Could not write to archive database '" + db +
                                                  "arc'.  Database may have to be re-built.\n"
                                            : "Could not write to file '" + db + "dir'\n";
    if (std::string(k.action) == "update") {
      lay_out(c, k.before);
      ASSERT_EQ(0, c.run({"build", "database", "main", "/Quiet"}).exit_code);
    }
    lay_out(c, k.after);
    std::string collection = collection_bytes(c, k.after);

    RunResult r = c.run_wrapped("prlimit --fsize=1000", {k.action, "database", "main", "/Quiet"});
    EXPECT_EQ(banner() + message, r.output);
    EXPECT_EQ(k.code, r.exit_code);
    EXPECT_EQ(collection, collection_bytes(c, k.after));

    expect_update_completes(c);
    EXPECT_EQ(collection, collection_bytes(c, k.after));
  }
}

// Database files that cannot be written are reported at the open; nothing
// is emptied or changed. Runs without root's privileges, for which file
// permissions would not hold.
TEST_F(FaultsTest, ReadOnlyDatabaseFilesAreReportedAndLeftAsTheyAre) {
  Collection c;
  lay_out(c, {1, 2, 2});
  ASSERT_EQ(0, c.run({"build", "database", "main", "/Quiet"}).exit_code);
  ASSERT_EQ(0, run_shell("chmod 777 " + shell_quote(c.root() + "/work") + " && chmod 444 " +
                         shell_quote(c.root()) + "/db/main.*"));
  std::string bytes = c.database_bytes();
  const std::string db = c.root() + "/db\\MAIN'\n";
  const std::string refused =
      "Could not open Directory Database File '" + c.root() + "/db\\main.dir'\n";
  struct Case {
    const char* action;
    std::string opening;
    int code;
  };
  const Case cases[] = {
      {"build", "Overwriting existing Database '" + db, 2},
      {"update", "Updating existing Database '" + db, 3},
      {"display", "Displaying existing Database '" + db, 4},
      {"resetdates", "Resetting Dates existing Database '" + db, 4},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.action);
    RunResult r = c.run_wrapped(unprivileged(), {k.action, "database", "main"});
    EXPECT_EQ(banner() + k.opening + refused, r.output);
    EXPECT_EQ(k.code, r.exit_code);
    EXPECT_EQ(bytes, c.database_bytes());
  }
}

TEST_F(FaultsTest, ADatabaseDirectoryThatCannotBeWrittenIsReported) {
  Collection c;
  lay_out(c, {1, 2, 2});
  ASSERT_EQ(0, run_shell("chmod 777 " + shell_quote(c.root() + "/work") + " && chmod 555 " +
                         shell_quote(c.root() + "/db")));
  RunResult r = c.run_wrapped(unprivileged(), {"build", "database", "main"});
  EXPECT_EQ(banner() + "Building new Database '" + c.root() +
                "/db\\MAIN'\n"
                "Could not open Directory Database File '" +
                c.root() + "/db\\main.dir'\n",
            r.output);
  EXPECT_EQ(2, r.exit_code);
  EXPECT_FALSE(c.dir().exists("db/main.dir"));
}

// Without a work file no archive can be listed: a build would empty the
// database and report success. Both actions stop before the database is
// opened.
TEST_F(FaultsTest, AWorkDirectoryThatCannotBeUsedStopsTheRunBeforeTheDatabaseIsTouched) {
  struct Case {
    const char* what;
    std::string prepare;  // shell command run in the collection's root
    bool unprivileged;
    std::string os_error;
  };
  const Case cases[] = {
      {"missing", "true", false, "OS Error = 2 (No such file or directory)\n"},
      {"a file", ": > nowork", false, "OS Error = 20 (Not a directory)\n"},
      {"not writable", "mkdir -m 555 nowork", true, "OS Error = 13 (Permission denied)\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Collection c;
    lay_out(c, {1, 2, 2});
    ASSERT_EQ(0, c.run({"build", "database", "main", "/Quiet"}).exit_code);
    ASSERT_EQ(
        0, run_shell("cd " + shell_quote(c.root()) + " && " + k.prepare + " && chmod -R a+rwX db"));
    lay_out(c, {1, 2, 2}, "WorkDirectory " + c.root() + "/nowork\n");
    std::string bytes = c.database_bytes();
    struct Action {
      const char* word;
      int code;
    };
    for (const Action& a : {Action{"build", 2}, Action{"update", 3}}) {
      SCOPED_TRACE(a.word);
      RunResult r =
          c.run_wrapped(k.unprivileged ? unprivileged() : "", {a.word, "database", "main"});
      EXPECT_EQ(
          banner() + "Could not create work file '" + c.root() + "/nowork\\PID.tmp'\n" + k.os_error,
          without_pid(r.output));
      EXPECT_EQ(a.code, r.exit_code);
      EXPECT_EQ(bytes, c.database_bytes());
    }
  }
}

// An archiver that misbehaves costs only its own archive: the fault is
// reported, the archives around it are indexed, and nothing else changes.
class ArchiverFaultsTest : public FaultsTest {
 protected:
  // FILES.BBS lists BEFORE.ZIP, ODD.ARJ (listed by the program `odd`) and
  // AFTER.ZIP.
  void SetUp() override {
    c_.write_config({"area1"}, std::string("ArchiveExtension ARJ\nArchiveList \"odd %a\"\n"
                                           "ArchiveListFormat \"") +
                                   kCatFormat + "\"\n");
    c_.write("area1/FILES.BBS", "BEFORE.ZIP  first\nODD.ARJ  second\nAFTER.ZIP  third\n");
    for (const char* name : {"BEFORE.ZIP", "ODD.ARJ", "AFTER.ZIP"}) {
      c_.write(std::string("area1/") + name, listing_line(1, "12-31-94", "13:45", "A.TXT") + "\n");
      c_.touch(std::string("area1/") + name, "199502030405.06");
    }
  }

  std::string summary_line(const std::string& name, const std::string& members) const {
    return c_.root() + "/area1\\" + name + " 33 1995-02-03 04:05:06: " + members;
  }
  std::string failed(int status) const {
    return "Error executing '" + c_.root() + "/bin\\odd " + c_.root() + "/area1\\ODD.ARJ > " +
           c_.root() + "/work\\PID.tmp 2>nul:'.  Exit status = " + std::to_string(status) +
           "\n"
           "Archive '" +
           c_.root() + "/area1\\ODD.ARJ' may be corrupted\n";
  }

  Collection c_;
};

TEST_F(ArchiverFaultsTest, EachFaultIsReportedAndTheOtherArchivesAreIndexed) {
  const std::string member = "A.TXT 1 1994-12-31 13:45:00";
  const std::string line = listing_line(7, "01-05-95", "08:00", "LAST.TXT");
  const std::string last = "LAST.TXT 7 1995-01-05 08:00:00";
  struct Case {
    const char* what;
    std::string script;
    std::string messages;  // after the banner
    std::string odd;       // ODD.ARJ's summary line; empty when it is not indexed
  };
  const Case cases[] = {
      {"crashes", "#!/bin/sh\nkill -SEGV $$\n", failed(139), ""},
      {"is killed", "#!/bin/sh\nkill -KILL $$\n", failed(137), ""},
      {"hangs up its output",
       "#!/bin/sh\necho '" + line + "'\nexec >&-\necho '" + line + "'\nexit 0\n", "",
       summary_line("ODD.ARJ", last)},
      {"a line of a megabyte",
       "#!/bin/sh\nhead -c 1048576 /dev/zero | tr '\\0' x\necho\necho '" + line +
           "'\nhead -c 1048576 /dev/zero | tr '\\0' 9\n",
       "", summary_line("ODD.ARJ", last)},
      {"no valid member", "#!/bin/sh\nhead -c 1048576 /dev/zero | tr '\\0' '\\n'\n",
       "No valid files found in archive '" + c_.root() +
           "/area1\\ODD.ARJ'.  Archive is either corrupt, or internal files have invalid "
           "dates.\n",
       ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    c_.write_program("odd", k.script);
    RunResult r = c_.run({"build", "database", "main", "/Quiet"});
    EXPECT_EQ(banner() + k.messages, without_pid(r.output));
    EXPECT_EQ(0, r.exit_code);
    std::vector<std::string> expected = {summary_line("BEFORE.ZIP", member)};
    if (!k.odd.empty()) expected.push_back(k.odd);
    expected.push_back(summary_line("AFTER.ZIP", member));
    EXPECT_EQ(expected, c_.summary());
  }
}

TEST_F(ArchiverFaultsTest, MegabytesOfListingKeepTheMembersARecordCanCount) {
  // 40,000 member lines, about 1.5 megabytes.
  c_.write_program(
      "odd",
      "#!/bin/sh\nseq 1 40000 | awk '{printf \"%8d  12-31-94  13:45  M%d.TXT\\n\", $1, "
      "$1}'\n");
  RunResult r = c_.run({"build", "database", "main", "/Quiet"});
  EXPECT_EQ(banner() + "Archive '" + c_.root() +
                "/area1\\ODD.ARJ' holds more than 32767 files; only the first 32767 are kept\n",
            r.output);
  EXPECT_EQ(0, r.exit_code);
  DatabaseFiles files = c_.database();
  ASSERT_EQ(3u, files.archives.size());
  EXPECT_EQ(32767, files.archives[1].member_count);
  ASSERT_EQ(32769u, files.contents.size());
  EXPECT_EQ("M32767.TXT", files.contents[32767].name_text());
  EXPECT_EQ(32767, files.contents[32767].size);
  EXPECT_EQ(0, c_.run({"display", "database", "main", "/Quiet"}).exit_code);
}

// The design has no time limit for an archiver: one that hangs holds the
// run until someone ends it, and is then reported like any archiver that
// was killed.
TEST_F(ArchiverFaultsTest, AHungArchiverEndedByTheOperatorIsReportedAndTheBuildGoesOn) {
  c_.write_program("odd", "#!/bin/sh\necho $$ > " + shell_quote(c_.root() + "/odd.pid") +
                              ".new\nmv " + shell_quote(c_.root() + "/odd.pid") + ".new " +
                              shell_quote(c_.root() + "/odd.pid") + "\nexec sleep 600\n");
  BackgroundRun run(c_.root(), {"build", "database", "main", "/Quiet"}, c_.environment());
  ASSERT_TRUE(wait_for_file(c_.root() + "/odd.pid"));
  ASSERT_EQ(0, run_shell("kill -TERM $(cat " + shell_quote(c_.root() + "/odd.pid") + ")"));
  RunResult r = run.wait();
  EXPECT_EQ(banner() + failed(143), without_pid(r.output));
  EXPECT_EQ(0, r.exit_code);
  const std::string member = "A.TXT 1 1994-12-31 13:45:00";
  EXPECT_EQ((std::vector<std::string>{summary_line("BEFORE.ZIP", member),
                                      summary_line("AFTER.ZIP", member)}),
            c_.summary());
}

// strace stops the run at its Nth write or truncation, for every N: with
// SIGKILL (the process ends there) or with ENOSPC (that one call fails, as
// on a full disk). Whatever the point, a fault is reported, and the next
// UPDATE reads the database and completes it.
TEST_F(FaultsTest, ARunStoppedAtAnyWriteLeavesADatabaseTheNextUpdateCompletes) {
  if (run_shell("strace -qq -o /dev/null true") != 0) GTEST_SKIP() << "strace cannot trace here";
  struct Case {
    const char* what;
    const char* action;
    const char* injection;
  };
  const Case cases[] = {
      {"build killed", "build", "signal=KILL"},
      {"build on a full disk", "build", "error=ENOSPC"},
      {"update killed", "update", "signal=KILL"},
      {"update on a full disk", "update", "error=ENOSPC"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Collection c;
    const bool update = std::string(k.action) == "update";
    // An update drops S1A2.ZIP, adds S1A4.ZIP and the section area3.
    const Layout before{2, 3, 3}, after{3, 4, 3};
    lay_out(c, before);
    ASSERT_EQ(0, c.run({"build", "database", "main", "/Quiet"}).exit_code);
    std::string dir = c.read("db/main.dir"), arc = c.read("db/main.arc"),
                con = c.read("db/main.con");
    lay_out(c, update ? after : before);
    if (update) {
      c.remove("area1/S1A2.ZIP");
      c.write("area1/FILES.BBS", "S1A1.ZIP  one\nS1A3.ZIP  three\nS1A4.ZIP  four\n");
    }

    const int code = update ? 3 : 2;
    const std::string db = c.root() + "/db\\main.";
    const std::string deleting = "File '" + c.root() +
                                 "/area1\\S1A2.ZIP' is not accessible or no longer exists on "
                                 "disk.  Deleting from database.\n";
    const std::string normal = banner() + (update ? deleting : "");
    const std::string faults[] = {
        "Could not write to file '" + db + "dir'\n",
        "Could not write to contents database '" + db +
            "con'.  Database may have to be re-built.\n",
        "Could not write to archive database '" + db + "arc'.  Database may have to be re-built.\n",
        "Could not open Directory Database File '" + db + "dir'\n",
        "Could not open Archive Database File '" + db + "arc'\n",
        "Could not open Archive Contents Database File '" + db + "con'\n",
    };
    std::vector<std::string> reports = {""};  // the output itself could not be written
    for (const std::string& fault : faults) {
      reports.push_back(banner() + fault);
      if (update) reports.push_back(normal + fault);
    }
    int stops = 0;
    for (int n = 1; n < 200; ++n) {
      SCOPED_TRACE(n);
      c.write("db/main.dir", dir);
      c.write("db/main.arc", arc);
      c.write("db/main.con", con);
      RunResult r = c.run_wrapped(str_printf("strace -qq -o /dev/null -e trace=write,ftruncate "
                                             "-e inject=write,ftruncate:%s:when=%d",
                                             k.injection, n),
                                  {k.action, "database", "main", "/Quiet"});
      if (r.exit_code == 0 && r.output == normal) break;  // the run has fewer writes
      ++stops;
      if (std::string(k.injection) == "signal=KILL") {
        EXPECT_EQ("", r.output);
        EXPECT_EQ(128 + 9, r.exit_code);
      } else {
        EXPECT_NE(reports.end(), std::find(reports.begin(), reports.end(), r.output)) << r.output;
        // A deleted mark that cannot be written does not stop an update.
        EXPECT_TRUE(r.exit_code == code || r.exit_code == 0) << r.exit_code;
      }
      // Stopped before it was marked, the vanished archive is marked now.
      expect_update_completes(c, deleting);
      if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GT(stops, 10);
  }
}

}  // namespace
}  // namespace dupsift::testing
