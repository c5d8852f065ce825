// RESTORE DATABASE where things go wrong, end to end with the real binary
// and Debian's zip: runs killed at each system call that changes a file,
// logs cut short or of something else, lists and directories gone or
// unwritable, quarantined files replaced by what is no file. Each ends with
// every quarantined file back once with its lines, or kept in the
// quarantine with a message and the action's exit code; nothing else in
// the sections changes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/database_files.h"
#include "support/e2e.h"
#include "support/scratch_tree.h"
#include "support/stopped_runs.h"
#include "support/temp_dir.h"
#include "support/tree_state.h"
#include "util/text.h"

namespace dupsift::testing {
namespace {

namespace fs = std::filesystem;

class RestoreFaultsTest : public ::testing::Test {
 protected:
  std::string path(const std::string& relative) const { return t_.path(relative); }
  void zip(const std::string& relative, const std::string& member, const std::string& stamp) {
    t_.zip(relative, member, stamp);
  }
  RunResult run(const std::vector<std::string>& args, const std::string& wrapper = "") {
    return t_.run(args, wrapper);
  }

  // Two sections: area1 with entries at the start, in the middle and at
  // the end (its last line without a line end), description lines and CR
  // LF; area2 in LF with a link to an archive of area1.
  void lay_out() {
    t_.dir().write_file("db/.keep", "");
    t_.write_config({"area1/FILES.BBS", "area2/FILES.BBS"},
                    "QuarantineDirectory " + path("q") + "\n");
    zip("area1/PKG01.ZIP", "A.TXT", "199601011200.01");
    zip("area1/PKG02.ZIP", "B.TXT", "199602011200.03");
    zip("area1/PKG03.ZIP", "C.TXT", "199603011200");
    zip("area1/PKG04.ZIP", "D.TXT", "199604011200");
    zip("area2/PKG05.ZIP", "E.TXT", "199605011200");
    zip("store/SIX.ZIP", "F.TXT", "199606011200");
    fs::create_symlink("../store/SIX.ZIP", path("area2/PKG06.ZIP"));
    ASSERT_EQ(0, ::chmod(path("area1/PKG03.ZIP").c_str(), 0640));
    dir_.write_file("area1/FILES.BBS",
                    "PKG01.ZIP  first\r\n  | of the first\r\n-- heading --\r\n"
                    "PKG02.ZIP  second\r\nPKG03.ZIP  third\r\n  | more\r\n  | and more\r\n"
                    "\r\nPKG04.ZIP  last");
    dir_.write_file("area2/FILES.BBS", "PKG05.ZIP five\nPKG06.ZIP the second again\n");
    RunResult built = run({"build", "database", "main", "/Quiet"});
    ASSERT_EQ(0, built.exit_code) << built.output;
  }

  // Writes report.txt, a DUPARCHIVENAMES report with the lines of the
  // names marked "-".
  void mark(const std::vector<std::string>& names) {
    fs::remove(path("report.txt"));
    RunResult r = run({"analyze", "database", "main", "/Report=DUPA", "/Basenum=3",
                       "/Include=addresses", "/Output=report.txt", "/Quiet"});
    ASSERT_EQ(0, r.exit_code) << r.output;
    std::string report = dir_.read_file("report.txt");
    for (const std::string& name : names) {
      size_t at = report.find("\n  " + name + " ");
      ASSERT_NE(std::string::npos, at) << name << "\n" << report;
      report[at + 1] = '-';
    }
    dir_.write_file("report.txt", report);
  }

  // Marks "-" the DUPARCHIVENAMES lines of the names and purges them.
  void purge(const std::vector<std::string>& names) {
    ASSERT_NO_FATAL_FAILURE(mark(names));
    RunResult r = run({"purge", "database", "main", "/Input=report.txt", "/Quiet"});
    ASSERT_EQ(0, r.exit_code) << r.output;
  }

  // The sections: every file with its bytes, mode and date, each link with
  // what it holds; the lists with their bytes only, their backups left out.
  TreeState sections() const {
    TreeState state = tree_state(dir_.path(), [](const std::string& relative) {
      std::string name = fs::path(relative).filename().string();
      return (relative.rfind("area", 0) != 0 && relative.rfind("store", 0) != 0) ||
             name == "FILES.BBS" || name.rfind("FILES.bak", 0) == 0;
    });
    for (const char* list : {"area1/FILES.BBS", "area2/FILES.BBS"}) {
      if (dir_.exists(list)) state[list] = dir_.read_file(list);
    }
    return state;
  }

  // The files left in the quarantine, its log aside.
  std::vector<std::string> quarantined() const {
    std::vector<std::string> left;
    for (const auto& [relative, what] : tree_state(path("q"))) {
      if (relative != "purged.log" && what.rfind("directory", 0) != 0) left.push_back(relative);
    }
    return left;
  }

  std::vector<std::string> live_records() const {
    std::vector<std::string> records = database_summary(path("db"), "main");
    std::sort(records.begin(), records.end());
    return records;
  }

  ScratchTree t_;
  TempDir& dir_ = t_.dir();
};

// A PURGE or a RESTORE killed at any system call that changes a file, then
// a RESTORE: every quarantined file is back once, each list byte for byte
// as before the PURGE, and after the next UPDATE the database holds what a
// BUILD makes.
struct KilledRun {
  enum Killed {
    kRestore,        // the RESTORE after two PURGE runs
    kPurge,          // a PURGE of archives
    kUnlistedPurge,  // a PURGE of an unlisted file and a missing entry
  } killed;
  bool mounted;  // the quarantine on a file system of its own
};

class RestoreAfterKillTest : public RestoreFaultsTest,
                             public ::testing::WithParamInterface<KilledRun> {};

TEST_P(RestoreAfterKillTest, ARunKilledAnywhereIsFinishedByTheNextRestore) {
  if (!strace_usable()) GTEST_SKIP() << "strace cannot trace here";
  const KilledRun& c = GetParam();
  struct Mount {
    std::string at;
    ~Mount() {
      if (!at.empty()) {
        EXPECT_EQ(0, run_shell("umount " + shell_quote(at)));
      }
    }
  } mount;
  if (c.mounted) {
    fs::create_directories(path("q"));
    if (run_shell("mount -t tmpfs -o size=4m dupsift-test " + shell_quote(path("q")) +
                  " 2>/dev/null") != 0) {
      GTEST_SKIP() << "no tmpfs can be mounted here";
    }
    mount.at = path("q");
  }
  lay_out();
  if (c.killed == KilledRun::kUnlistedPurge) {
    dir_.write_file("area1/NOTES.TXT", "notes\n");
    ASSERT_EQ(0,
              run_shell("TZ=UTC touch -t 199801020304.06 " + shell_quote(path("area1/NOTES.TXT"))));
    dir_.write_file("area2/FILES.BBS",
                    "PKG05.ZIP five\nGONE.ZIP  not here\n  | more\nPKG06.ZIP the second again\n");
  }
  const TreeState before = sections();
  const std::vector<std::string> built = live_records();
  if (c.killed == KilledRun::kUnlistedPurge) {
    RunResult r =
        run({"analyze", "database", "main", "/Report=UNLISTED", "/Output=report.txt", "/Quiet"});
    ASSERT_EQ(0, r.exit_code) << r.output;
    std::string report = dir_.read_file("report.txt");
    for (const char* line : {"\n  Unlisted File: NOTES.TXT ", "\n  Missing Entry: GONE.ZIP "}) {
      size_t at = report.find(line);
      ASSERT_NE(std::string::npos, at) << line << "\n" << report;
      report[at + 1] = '-';
    }
    dir_.write_file("report.txt", report);
  } else if (c.killed == KilledRun::kPurge) {
    ASSERT_NO_FATAL_FAILURE(mark({"PKG01.ZIP", "PKG03.ZIP", "PKG04.ZIP", "PKG06.ZIP"}));
  } else {
    ASSERT_NO_FATAL_FAILURE(purge({"PKG01.ZIP", "PKG03.ZIP", "PKG04.ZIP", "PKG06.ZIP"}));
    ASSERT_NO_FATAL_FAILURE(purge({"PKG05.ZIP"}));
    ASSERT_EQ(5u, quarantined().size());
  }
  // The tree as it is now, put back before each run.
  ASSERT_EQ(0, run_shell("cd " + shell_quote(dir_.path()) +
                         " && tar cf saved.tar area1 area2 db report.txt $(ls -d q 2>/dev/null)"));
  auto reset = [&] {
    ASSERT_EQ(0,
              run_shell("cd " + shell_quote(dir_.path()) +
                        " && rm -rf area1 area2 db && mkdir -p q && find q -mindepth 1 -delete && "
                        "tar xf saved.tar"));
  };
  const std::vector<std::string> killed_run =
      c.killed != KilledRun::kRestore
          ? std::vector<std::string>{"purge", "database", "main", "/Input=report.txt", "/Quiet"}
          : std::vector<std::string>{"restore", "database", "main", "/Quiet"};
  const std::vector<std::string> calls = {"unlink", "unlinkat", "rename", "renameat", "renameat2",
                                          "write",  "link",     "linkat", "fsync",    "fdatasync"};
  int stops = run_stopped_at_every_call(
      calls, "signal=KILL", [&](const std::string& wrapper, bool stopped) {
        reset();
        RunResult killed = run(killed_run, wrapper);
        if (!stopped) {
          EXPECT_EQ(0, killed.exit_code) << killed.output;
          if (c.killed == KilledRun::kRestore) {
            EXPECT_EQ(before, sections());
          }
          return;
        }
        EXPECT_EQ(128 + 9, killed.exit_code) << killed.output;
        RunResult again = run({"restore", "database", "main"});
        EXPECT_EQ(0, again.exit_code) << again.output;
        EXPECT_EQ(std::string::npos, again.output.find("not restored")) << again.output;
        EXPECT_EQ(before, sections()) << again.output;
        EXPECT_EQ(std::vector<std::string>(), quarantined());
        // The records do not depend on where the quarantine lies.
        if (c.mounted) return;
        ASSERT_EQ(0, run({"update", "database", "main", "/Quiet"}).exit_code);
        EXPECT_EQ(built, live_records());
      });
  EXPECT_GT(stops, 10);
}

std::string killed_run_name(const ::testing::TestParamInfo<KilledRun>& info) {
  const char* names[] = {"RestoreKilled", "PurgeKilled", "UnlistedPurgeKilled"};
  return std::string(names[info.param.killed]) + (info.param.mounted ? "AcrossFileSystems" : "");
}

// Each case a test of its own, so that they run side by side.
INSTANTIATE_TEST_SUITE_P(Runs, RestoreAfterKillTest,
                         ::testing::Values(KilledRun{KilledRun::kRestore, false},
                                           KilledRun{KilledRun::kPurge, false},
                                           KilledRun{KilledRun::kUnlistedPurge, false},
                                           KilledRun{KilledRun::kRestore, true},
                                           KilledRun{KilledRun::kPurge, true}),
                         killed_run_name);

// A fault of the quarantine or of a section is reported, the entry stays in
// the quarantine with its lines out, nothing in the sections changes, and
// once it is mended the next RESTORE puts everything back.
TEST_F(RestoreFaultsTest, AFaultKeepsItsEntryInTheQuarantineUntilItIsMended) {
  struct Case {
    const char* what;
    // Makes the fault; false when it cannot be made here.
    std::function<bool()> make;
    std::string message;  // relative paths below the test's directory
    std::function<void()> mend;
  };
  const std::string q3 = "q/" + path("area1/PKG03.ZIP").substr(1);
  const Case cases[] = {
      {"the quarantined file replaced by a directory",
       [&] {
         fs::remove(path(q3));
         fs::create_directories(path(q3 + "/inside"));
         return true;
       },
       "'" + q3 + "' is not a regular file; not restored",
       [&] {
         fs::remove_all(path(q3));
         fs::copy_file(path("saved/PKG03.ZIP"), path(q3));
       }},
      {"the quarantined file replaced by a FIFO",
       [&] {
         fs::remove(path(q3));
         return ::mkfifo(path(q3).c_str(), 0644) == 0;
       },
       "'" + q3 + "' is not a regular file; not restored",
       [&] {
         fs::remove(path(q3));
         fs::copy_file(path("saved/PKG03.ZIP"), path(q3));
       }},
      {"the FILES.BBS gone", [&] { return fs::remove(path("area1/FILES.BBS")); },
       "Could not open FILES.BBS file 'area1/FILES.BBS'.  Description for 'PKG03.ZIP' not "
       "restored.",
       [&] { fs::copy_file(path("saved/FILES.BBS"), path("area1/FILES.BBS")); }},
      {"the FILES.BBS immutable",
       [&] {
         return run_shell("chattr +i " + shell_quote(path("area1/FILES.BBS")) + " 2>/dev/null") ==
                0;
       },
       "Could not create FILES.BBS file 'area1/FILES.BBS'.  Description for 'PKG03.ZIP' not "
       "restored.",
       [&] { ASSERT_EQ(0, run_shell("chattr -i " + shell_quote(path("area1/FILES.BBS")))); }},
      {"the section's directory gone",
       [&] {
         fs::rename(path("area1"), path("elsewhere"));
         return true;
       },
       "Could not open FILES.BBS file 'area1/FILES.BBS'.  Description for 'PKG03.ZIP' not "
       "restored.",
       [&] { fs::rename(path("elsewhere"), path("area1")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* gone : {"area1", "area2", "store", "db", "q", "saved", "elsewhere"}) {
      fs::remove_all(path(gone));
    }
    lay_out();
    const TreeState before = sections();
    fs::create_directories(path("saved"));
    fs::copy_file(path("area1/PKG03.ZIP"), path("saved/PKG03.ZIP"));
    ASSERT_NO_FATAL_FAILURE(purge({"PKG03.ZIP"}));
    fs::copy_file(path("area1/FILES.BBS"), path("saved/FILES.BBS"));
    if (!c.make()) {
      std::printf("[  SKIPPED ] %s cannot be made here\n", c.what);
      continue;
    }
    const TreeState faulty = sections();
    const TreeState quarantine = tree_state(path("q"));
    RunResult dry = run({"restore", "database", "main", "/DryRun"});
    EXPECT_EQ(5, dry.exit_code) << dry.output;
    EXPECT_EQ(faulty, sections());
    EXPECT_EQ(quarantine, tree_state(path("q")));
    RunResult r = run({"restore", "database", "main"});
    EXPECT_EQ(5, r.exit_code) << r.output;
    std::string message = c.message;
    for (size_t at = message.find('\''); at != std::string::npos;
         at = message.find('\'', message.find('\'', at + 1) + 1)) {
      if (message.compare(at + 1, 4, "PKG0") != 0) message.insert(at + 1, dir_.path() + "/");
    }
    EXPECT_NE(std::string::npos, r.output.find(message + "\n")) << r.output;
    EXPECT_NE(std::string::npos,
              r.output.find("Restored: 0, refused: 0, failed: 1; bytes back: 0\n"))
        << r.output;
    EXPECT_EQ(faulty, sections());
    EXPECT_EQ(quarantine, tree_state(path("q")));

    c.mend();
    r = run({"restore", "database", "main"});
    EXPECT_EQ(0, r.exit_code) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("Restored: 1, refused: 0, failed: 0")) << r.output;
    TreeState after = sections();
    after["area1/PKG03.ZIP"] = before.at("area1/PKG03.ZIP");  // a copy has a date of its own
    EXPECT_EQ(before, after);
    EXPECT_EQ(std::vector<std::string>(), quarantined());
  }
}

// Logs that are cut short, of something else or mixed: what is no whole
// line of a quarantine log is reported and passed over; a file that holds
// none fails and changes nothing; the lines after a cut one start on a line
// of their own.
TEST_F(RestoreFaultsTest, WhatIsNoWholeLineOfTheLogIsReportedAndPassedOver) {
  struct Case {
    const char* what;
    std::string input;  // the /Input, or "" for the quarantine's log
    // The log (or the file named) from the one PURGE wrote.
    std::function<std::string(const std::string& log)> edit;
    int exit_code;
    std::vector<std::string> messages;  // each on a line of its own
    bool restored;                      // else nothing changes
  };
  const std::string log = path("q/purged.log");
  const Case cases[] = {
      {"a last line cut short",
       "",
       [](const std::string& written) {
         return written + written.substr(0, written.find('\n') / 2);
       },
       0,
       {"Line 3 of '" + log + "' was not written whole; skipped"},
       true},
      {"a line of something else",
       "",
       [](const std::string& written) { return "a note of the sysop's\n" + written; },
       0,
       {"Line 1 of '" + log + "' is not a line of a quarantine log; skipped"},
       true},
      {"a report for a log",
       "report.txt",
       nullptr,
       5,
       {"'report.txt' is not a quarantine log"},
       false},
      {"a directory for a log",
       "area2",
       nullptr,
       5,
       {"Could not open quarantine log 'area2'"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* gone : {"area1", "area2", "store", "db", "q"}) fs::remove_all(path(gone));
    lay_out();
    const TreeState before = sections();
    ASSERT_NO_FATAL_FAILURE(purge({"PKG03.ZIP", "PKG05.ZIP"}));
    const TreeState purged = sections();
    if (c.edit) dir_.write_file("q/purged.log", c.edit(dir_.read_file("q/purged.log")));
    std::vector<std::string> args = {"restore", "database", "main"};
    if (!c.input.empty()) args.push_back("/Input=" + c.input);
    RunResult r = run(args);
    EXPECT_EQ(c.exit_code, r.exit_code) << r.output;
    for (const std::string& message : c.messages) {
      EXPECT_NE(std::string::npos, r.output.find("\n" + message + "\n")) << r.output;
    }
    EXPECT_EQ(c.restored ? before : purged, sections()) << r.output;
    // Each line of the log now ends where it should: a PURGE and a RESTORE
    // more go on from it, and every file is back.
    ASSERT_NO_FATAL_FAILURE(purge({"PKG01.ZIP"}));
    r = run({"restore", "database", "main"});
    EXPECT_EQ(0, r.exit_code) << r.output;
    EXPECT_EQ(before, sections()) << r.output;
  }
}

// Databases that share a quarantine: a RESTORE of one puts back its own
// sections' moves and leaves the others' in the quarantine, with a message,
// for a RESTORE of theirs.
TEST_F(RestoreFaultsTest, ARestoreOfOneDatabaseLeavesTheMovesOfAnother) {
  lay_out();
  const TreeState before = sections();
  ASSERT_NO_FATAL_FAILURE(purge({"PKG03.ZIP", "PKG05.ZIP"}));
  // area2 becomes the section of a database of its own.
  std::string config = dir_.read_file("Dupsift.cfg");
  const std::string area2 = "FileSection_FILESBBS " + path("area2/FILES.BBS") + "\n";
  config.erase(config.find(area2), area2.size());
  dir_.write_file("Dupsift.cfg",
                  config + "DatabaseName OTHER\nDatabaseDirectory " + path("db") + "\n" + area2);
  ASSERT_EQ(0, run({"build", "database", "other", "/Quiet"}).exit_code);
  const TreeState purged = sections();

  RunResult r = run({"restore", "database", "other"});
  EXPECT_EQ(0, r.exit_code) << r.output;
  EXPECT_NE(std::string::npos,
            r.output.find("\n'" + path("area1/PKG03.ZIP") +
                          "' is not in a section of database 'OTHER'; not restored\n"))
      << r.output;
  EXPECT_NE(std::string::npos, r.output.find("Restored: 1, refused: 1, failed: 0")) << r.output;
  TreeState expected = purged;
  for (const char* restored : {"area2/PKG05.ZIP", "area2/FILES.BBS"}) {
    expected[restored] = before.at(restored);
  }
  EXPECT_EQ(expected, sections());

  r = run({"restore", "database", "main"});
  EXPECT_EQ(0, r.exit_code) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("Restored: 1, refused: 0, failed: 0")) << r.output;
  EXPECT_EQ(before, sections());
  EXPECT_EQ(std::vector<std::string>(), quarantined());
}

}  // namespace
}  // namespace dupsift::testing
