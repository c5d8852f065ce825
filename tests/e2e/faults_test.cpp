// Faults end to end: a full disk, read-only database files, an unusable work
// directory, archivers that misbehave, and runs stopped at any write. Each
// fault is reported with the action's exit code, nothing on disk but the
// database changes, and the next run reads the database and completes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "support/collection.h"
#include "support/stopped_runs.h"
#include "util/text.h"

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
    std::string db = c.root() + "/db/main.";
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
  const std::string db = c.root() + "/db/MAIN'\n";
  const std::string refused =
      "Could not open Directory Database File '" + c.root() + "/db/main.dir'\n";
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
    // DISPLAY keeps standard output for its listing.
    const bool data = std::string(k.action) == "display";
    EXPECT_EQ(banner() + k.opening + refused, data ? r.errors : r.output);
    if (data) {
      EXPECT_EQ("", r.output);
    }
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
                "/db/MAIN'\n"
                "Could not open Directory Database File '" +
                c.root() + "/db/main.dir'\n",
            r.output);
  EXPECT_EQ(2, r.exit_code);
  EXPECT_FALSE(c.dir().exists("db/main.dir"));
}

// Without a work file no archive can be listed by an archiver program: BUILD
// and UPDATE find out before they open the database, stop with the action's
// code and leave the database files as they were, instead of every archive
// failing and the run ending as if it had succeeded.
TEST_F(FaultsTest, AWorkDirectoryThatCannotBeUsedStopsTheFirstListing) {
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
    std::string wrapper = k.unprivileged ? unprivileged() : "";
    std::string stopped =
        banner() + "Could not create work file '" + c.root() + "/nowork/PID.tmp'\n" + k.os_error;

    std::string bytes = c.database_bytes();
    // A fault before the work: on standard error.
    RunResult r = c.run_wrapped(wrapper, {"update", "database", "main", "/Quiet"});
    EXPECT_EQ(stopped, without_pid(r.errors));
    EXPECT_EQ("", r.output);
    EXPECT_EQ(3, r.exit_code);
    EXPECT_EQ(bytes, c.database_bytes());

    c.write("area1/NEW.ZIP", listing_line(1, "12-31-94", "13:45", "N.TXT") + "\n");
    c.write("area1/FILES.BBS", c.read("area1/FILES.BBS") + "NEW.ZIP  new\n");
    r = c.run_wrapped(wrapper, {"update", "database", "main", "/Quiet"});
    EXPECT_EQ(stopped, without_pid(r.errors));
    EXPECT_EQ(3, r.exit_code);
    EXPECT_EQ(bytes, c.database_bytes());

    r = c.run_wrapped(wrapper, {"build", "database", "main", "/Quiet"});
    EXPECT_EQ(stopped, without_pid(r.errors));
    EXPECT_EQ(2, r.exit_code);
    EXPECT_EQ(bytes, c.database_bytes());
  }
}

// An archiver that misbehaves costs only its own archive: the fault is
// reported, the archives around it are indexed, and nothing else changes.
class ArchiverFaultsTest : public FaultsTest {
 protected:
  // FILES.BBS lists BEFORE.ZIP, ODD.ARJ (listed by the program `odd`) and
  // AFTER.ZIP.
  void SetUp() override {
    // One archiver at a time: the messages name the one work file.
    c_.write_config({"area1"},
                    std::string("ListJobs 1\nArchiveExtension ARJ\nArchiveList \"odd %a\"\n"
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
    return "Error executing 'odd " + c_.root() +
           "/area1/ODD.ARJ'.  Exit status = " + std::to_string(status) +
           "\n"
           "Archive '" +
           c_.root() + "/area1/ODD.ARJ' may be corrupted\n";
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
           "/area1/ODD.ARJ'.  Archive is either corrupt, or internal files have invalid "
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
                "/area1/ODD.ARJ' holds more than 32767 files; only the first 32767 are kept\n",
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

// An archiver has no time limit: one that hangs holds the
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

// A build or update stopped at any write or truncation, killed there or
// failing it as on a full disk: a fault is reported, and the next UPDATE
// reads the database and completes it.
TEST_F(FaultsTest, ARunStoppedAtAnyWriteLeavesADatabaseTheNextUpdateCompletes) {
  if (!strace_usable()) GTEST_SKIP() << "strace cannot trace here";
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
    const std::string db = c.root() + "/db/main.";
    const std::string deleting = "File '" + c.root() +
                                 "/area1/S1A2.ZIP' is not accessible or no longer exists on "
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
    int stops = run_stopped_at_every_call(
        {"write", "ftruncate"}, k.injection, [&](const std::string& wrapper, bool stopped) {
          c.write("db/main.dir", dir);
          c.write("db/main.arc", arc);
          c.write("db/main.con", con);
          RunResult r = c.run_wrapped(wrapper, {k.action, "database", "main", "/Quiet"});
          if (!stopped) return;
          if (std::string(k.injection) == "signal=KILL") {
            EXPECT_EQ("", r.output);
            EXPECT_EQ(128 + 9, r.exit_code);
          } else {
            EXPECT_NE(reports.end(), std::find(reports.begin(), reports.end(), r.output))
                << r.output;
            // A deleted mark that cannot be written does not stop an update.
            EXPECT_TRUE(r.exit_code == code || r.exit_code == 0) << r.exit_code;
          }
          // Stopped before it was marked, the vanished archive is marked now.
          expect_update_completes(c, deleting);
        });
    // The appends of a collection this small are written together: the
    // truncations, the directory records, one write of members and one of
    // records (and an update's rewrites) are the calls to stop at.
    EXPECT_GT(stops, 4);
  }
}

// PURGE on a marked report: GAMES1.ZIP and GAMES3.ZIP marked "-", GAMES2.ZIP
// marked "+" with a new description. Whatever fails, every FILES.BBS is
// whole (the list as it was, or with some of the marked changes made),
// nothing unmarked is lost, and a PURGE run again finishes the work.
class PurgeFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c_.write_config({"area1"});
    for (const char* name : kArchives) {
      c_.write(std::string("area1/") + name, listing_line(100, "12-31-94", "13:45", name) + "\n");
    }
    // Over 3,000 bytes, so that a limit of 2,048 stops every new list.
    std::string padding;
    for (int i = 0; i < 50; ++i) padding += "   " + std::string(57, 'x') + "\r\n";
    c_.write("area1/FILES.BBS", "-- Games area --\r\n" + padding + kGames1 + "  more text\r\n" +
                                    kGames2 + "OTHER.ZIP  other\r\n" + kGames3);
    ASSERT_EQ(0, c_.run({"build", "database", "main", "/Quiet"}).exit_code);
    ASSERT_EQ(0, c_.run({"analyze", "database", "main", "/Quiet",
                         "/Include=(addresses,descriptions)", "/Output=report.txt"})
                     .exit_code);
    std::string report = c_.read("report.txt");
    mark(&report, "GAMES1.ZIP", '-');
    mark(&report, "GAMES2.ZIP", '+');
    mark(&report, "GAMES3.ZIP", '-');
    std::string old_description = "[DESC: second games]";
    report.replace(report.find(old_description), old_description.size(), "[DESC: new games text]");
    c_.write("report.txt", report);
    for (const char* file : kSaved) {
      saved_.push_back(c_.read(file));
      saved_times_.push_back(std::filesystem::last_write_time(c_.root() + "/" + file));
    }
  }

  static void mark(std::string* report, const std::string& name, char mark) {
    (*report)[report->find("  " + name + "   |")] = mark;
  }
  // The first character of the report line of the archive.
  char mark_of(const std::string& name) const {
    std::string report = c_.read("report.txt");
    return report[report.find(" " + name + "   |") - 1];
  }

  // Puts the collection, the database and the report back as SetUp left
  // them.
  void restore() {
    for (size_t i = 0; i < std::size(kSaved); ++i) {
      c_.write(kSaved[i], saved_[i]);
      // With their dates too: PURGE leaves alone an archive whose file date
      // is no longer its record's, and a minute may have passed.
      std::filesystem::last_write_time(c_.root() + "/" + kSaved[i], saved_times_[i]);
    }
    c_.remove("area1/FILES.bak");
    c_.remove("area1/FILES.BBS.new");
  }

  // FILES.BBS with none, some or all of the three marked changes made.
  std::vector<std::string> whole_lists() const {
    std::vector<std::string> lists;
    const std::string& list = saved_[0];
    for (int made = 0; made < 8; ++made) {
      std::string l = list;
      auto replace = [&l](const std::string& from, const std::string& to) {
        l.replace(l.find(from), from.size(), to);
      };
      // GAMES1.ZIP's description line goes with it.
      if (made & 1) replace(std::string(kGames1) + "  more text\r\n", "");
      if (made & 2) replace(kGames2, "GAMES2.ZIP  new games text\r\n");
      if (made & 4) replace(kGames3, "");
      lists.push_back(l);
    }
    return lists;
  }
  std::string all_made() const { return whole_lists()[7]; }

  RunResult purge(const std::string& wrapper = "") {
    return c_.run_wrapped(wrapper, {"purge", "database", "main", "/Quiet", "/Input=report.txt"});
  }
  bool deleted(int index) const { return c_.database().archives[index].deleted(); }

  static constexpr const char* kArchives[] = {"GAMES1.ZIP", "GAMES2.ZIP", "OTHER.ZIP",
                                              "GAMES3.ZIP"};
  static constexpr const char* kSaved[] = {
      "area1/FILES.BBS",  "report.txt",       "db/main.dir",     "db/main.arc",     "db/main.con",
      "area1/GAMES1.ZIP", "area1/GAMES2.ZIP", "area1/OTHER.ZIP", "area1/GAMES3.ZIP"};
  static constexpr char kGames1[] = "GAMES1.ZIP  first games\r\n";
  static constexpr char kGames2[] = "GAMES2.ZIP  second games\r\n";
  static constexpr char kGames3[] = "GAMES3.ZIP  third\r\n";

  Collection c_;
  std::vector<std::string> saved_;                            // the files of kSaved
  std::vector<std::filesystem::file_time_type> saved_times_;  // and their dates
};

TEST_F(PurgeFaultsTest, ADiskThatFillsLeavesFilesBbsAsItWas) {
  RunResult r = purge("prlimit --fsize=2048");
  const std::string list = c_.root() + "/area1/FILES.BBS";
  EXPECT_EQ(banner() + "Could not create FILES.BBS file '" + list +
                "'.  Description for 'GAMES1.ZIP' not deleted.\n"
                "Could not create FILES.BBS file '" +
                list +
                "'.  Description for 'GAMES2.ZIP' not changed.\n"
                "Could not create FILES.BBS file '" +
                list + "'.  Description for 'GAMES3.ZIP' not deleted.\n",
            r.output);
  EXPECT_EQ(5, r.exit_code);
  EXPECT_EQ(saved_[0], c_.read("area1/FILES.BBS"));
  EXPECT_FALSE(c_.dir().exists("area1/FILES.BBS.new"));
  EXPECT_FALSE(c_.dir().exists("area1/FILES.bak"));
  // No list could be prepared: every archive, entry and record stays, and
  // every line keeps its mark.
  EXPECT_EQ('-', mark_of("GAMES1.ZIP"));
  EXPECT_EQ('+', mark_of("GAMES2.ZIP"));
  EXPECT_EQ('-', mark_of("GAMES3.ZIP"));
  for (const char* name : {"GAMES1.ZIP", "GAMES2.ZIP", "OTHER.ZIP", "GAMES3.ZIP"}) {
    EXPECT_TRUE(c_.dir().exists(std::string("area1/") + name)) << name;
  }
  EXPECT_FALSE(deleted(0));
  EXPECT_FALSE(deleted(1));

  // With room again, the purge carries out every mark.
  r = purge();
  EXPECT_EQ(banner(), r.output);
  EXPECT_EQ(0, r.exit_code);
  EXPECT_EQ(all_made(), c_.read("area1/FILES.BBS"));
  for (const char* name : {"GAMES1.ZIP", "GAMES2.ZIP", "GAMES3.ZIP"}) {
    EXPECT_EQ('*', mark_of(name)) << name;
  }
  EXPECT_FALSE(c_.dir().exists("area1/GAMES1.ZIP"));
  EXPECT_TRUE(deleted(0));
  EXPECT_EQ(0, c_.run({"display", "database", "main", "/Quiet"}).exit_code);
}

// A purge stopped at any write, sync, link, rename or unlink, killed there
// or failing it as on a full disk.
TEST_F(PurgeFaultsTest, APurgeStoppedAtAnyStepLeavesEveryFilesBbsWhole) {
  if (!strace_usable()) GTEST_SKIP() << "strace cannot trace here";
  const std::vector<std::string> calls = {"write", "fsync",  "fdatasync", "unlink",   "unlinkat",
                                          "link",  "linkat", "rename",    "renameat", "renameat2"};
  const std::vector<std::string> lists = whole_lists();
  for (const char* injection : {"signal=KILL", "error=ENOSPC"}) {
    SCOPED_TRACE(injection);
    const bool killed = std::string(injection) == "signal=KILL";
    int stops =
        run_stopped_at_every_call(calls, injection, [&](const std::string& wrapper, bool stopped) {
          restore();
          RunResult r = purge(wrapper);
          if (!stopped) return;
          EXPECT_NE(lists.end(), std::find(lists.begin(), lists.end(), c_.read("area1/FILES.BBS")));
          for (const char* name : {"GAMES2.ZIP", "OTHER.ZIP"}) {
            EXPECT_TRUE(c_.dir().exists(std::string("area1/") + name)) << name;
          }
          // A record that could not be marked keeps its line's "-".
          for (const char* name : {"GAMES1.ZIP", "GAMES3.ZIP"}) {
            std::string kept =
                std::string("Archive record for '") + name + "' not deleted.  Re-build database.\n";
            if (r.output.find(kept) != std::string::npos) {
              EXPECT_EQ('-', mark_of(name)) << name;
            }
          }

          // Run again, the purge finishes what is still marked; after a kill
          // that is everything.
          RunResult again = purge();
          EXPECT_EQ(0, again.exit_code);
          std::string list = c_.read("area1/FILES.BBS");
          EXPECT_NE(lists.end(), std::find(lists.begin(), lists.end(), list));
          if (killed) {
            EXPECT_EQ(all_made(), list);
            EXPECT_TRUE(deleted(0));
            EXPECT_TRUE(deleted(3));
            // A kill after a record was marked and before its "*" leaves the
            // mark, which the next run refuses as done by an earlier run.
            for (const char* name : {"GAMES1.ZIP", "GAMES2.ZIP", "GAMES3.ZIP"}) {
              size_t at = again.output.find(std::string("'") + name + "' at line ");
              bool earlier = at != std::string::npos &&
                             again.output.substr(at, again.output.find('\n', at) - at)
                                     .find("was removed by an earlier run; run ANALYZE again") !=
                                 std::string::npos;
              EXPECT_EQ(earlier ? '-' : '*', mark_of(name)) << name << again.output;
            }
          }
          EXPECT_EQ(0, c_.run({"display", "database", "main", "/Quiet"}).exit_code);
          EXPECT_EQ(0, c_.run({"update", "database", "main", "/Quiet"}).exit_code);
        });
    EXPECT_GT(stops, 10);
  }
}

}  // namespace
}  // namespace dupsift::testing
