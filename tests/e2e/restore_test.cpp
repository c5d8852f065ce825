// RESTORE DATABASE end to end with the real binary and Debian's zip: a
// quarantined PURGE, then a RESTORE, leaves every archive with its bytes,
// date and mode and every list byte for byte as before (the lists' own
// dates and FILES.bak aside), and the database's live records those of a
// BUILD; lists edited between the two, files in the way and a quarantine on
// another file system each end as the manual says.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/database_files.h"
#include "support/e2e.h"
#include "support/scratch_tree.h"
#include "util/text.h"

namespace dupsift::testing {
namespace {

namespace fs = std::filesystem;

class RestoreTest : public ::testing::Test {
 protected:
  std::string path(const std::string& relative) const { return t_.path(relative); }
  void zip(const std::string& relative, const std::string& member, const std::string& stamp) {
    t_.zip(relative, member, stamp);
  }
  void write_config(const std::string& quarantine) {
    // A case may have removed the database of the one before.
    t_.dir().write_file("db/.keep", "");
    t_.write_config({"area1/FILES.BBS", "area2/FILES.BBS"},
                    "QuarantineDirectory " + quarantine + "\n");
  }
  RunResult run(const std::vector<std::string>& args) { return t_.run(args); }

  // Every file of the sections with its bytes, mode and date; each list
  // with its bytes only; backups left out.
  std::map<std::string, std::string> sections() const {
    std::map<std::string, std::string> files;
    for (const char* area : {"area1", "area2"}) {
      if (!fs::exists(path(area))) continue;
      for (const fs::directory_entry& e : fs::directory_iterator(path(area))) {
        std::string name = e.path().filename().string();
        if (name == "FILES.bak") continue;
        struct stat st;
        EXPECT_EQ(0, ::lstat(e.path().c_str(), &st));
        std::string key = std::string(area) + "/" + name;
        files[key] = read_whole_file(e.path().string());
        if (name != "FILES.BBS") {
          files[key] += str_printf(" mode %o mtime %lld", st.st_mode & 07777,
                                   static_cast<long long>(st.st_mtime));
        }
      }
    }
    return files;
  }

  // The sorted live records.
  std::vector<std::string> live_records() const {
    std::vector<std::string> records = database_summary(path("db"), "main");
    std::sort(records.begin(), records.end());
    return records;
  }

  // Writes a DUPARCHIVENAMES report with addresses and marks "-" the lines
  // of the given names.
  void mark(const std::vector<std::string>& names) {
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

  // Two sections whose lists hold entries at the start, in the middle and
  // at the end, with description lines, in CR LF and LF.
  void lay_out(const std::string& quarantine) {
    write_config(quarantine);
    zip("area1/PKG01.ZIP", "A.TXT", "199601011200");
    zip("area1/PKG02.ZIP", "B.TXT", "199602011200");
    zip("area1/PKG03.ZIP", "C.TXT", "199603011200");
    zip("area1/PKG04.ZIP", "D.TXT", "199604011200");
    zip("area2/PKG05.ZIP", "E.TXT", "199605011200");
    zip("area2/PKG06.ZIP", "F.TXT", "199606011200");
    ASSERT_EQ(0, ::chmod(path("area1/PKG02.ZIP").c_str(), 0640));
    dir_.write_file("area1/FILES.BBS",
                    "PKG01.ZIP  first\r\n  | of the first\r\n-- heading --\r\n"
                    "PKG02.ZIP  second\r\nPKG03.ZIP  third\r\n  | more\r\n  | and more\r\n"
                    "\r\nPKG04.ZIP  last");
    dir_.write_file("area2/FILES.BBS", "PKG05.ZIP five\nPKG06.ZIP six\n  six continued\n");
    RunResult built = run({"build", "database", "main", "/Quiet"});
    ASSERT_EQ(0, built.exit_code) << built.output;
  }

  ScratchTree t_;
  TempDir& dir_ = t_.dir();
};

TEST_F(RestoreTest, APurgeRestoredLeavesTheCollectionAsItWas) {
  struct Case {
    const char* what;
    bool mounted;  // the quarantine on a file system of its own
  } cases[] = {{"one file system", false}, {"a quarantine on another file system", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* area : {"area1", "area2", "db", "q", "mnt"}) fs::remove_all(path(area));
    std::string quarantine = path("q");
    if (c.mounted) {
      quarantine = path("mnt");
      fs::create_directories(quarantine);
      if (run_shell("mount -t tmpfs -o size=4m dupsift-test " + shell_quote(quarantine) +
                    " 2>/dev/null") != 0) {
        std::printf("[  SKIPPED ] no tmpfs can be mounted here: %s is not tested\n", c.what);
        continue;
      }
    }
    lay_out(quarantine);
    const std::map<std::string, std::string> before = sections();
    mark({"PKG01.ZIP", "PKG03.ZIP", "PKG04.ZIP", "PKG06.ZIP"});
    RunResult purge = run({"purge", "database", "main", "/Input=report.txt", "/Quiet"});
    ASSERT_EQ(0, purge.exit_code) << purge.output;
    EXPECT_EQ("-- heading --\r\nPKG02.ZIP  second\r\n\r\n", dir_.read_file("area1/FILES.BBS"));

    RunResult dry = run({"restore", "database", "main", "/DryRun"});
    EXPECT_EQ(0, dry.exit_code) << dry.output;
    EXPECT_NE(std::string::npos,
              dry.output.find("Would restore '" + quarantine + path("area2") + "/PKG06.ZIP' to '" +
                              path("area2") + "/PKG06.ZIP'\n"))
        << dry.output;
    EXPECT_NE(std::string::npos, dry.output.find("Dry run, nothing changed: Restored: 4, refused: "
                                                 "0, failed: 0; bytes back: "))
        << dry.output;
    EXPECT_FALSE(fs::exists(path("area1/PKG01.ZIP")));

    RunResult restore = run({"restore", "database", "main"});
    EXPECT_EQ(0, restore.exit_code) << restore.output;
    EXPECT_NE(std::string::npos, restore.output.find("Restored: 4, refused: 0, failed: 0"))
        << restore.output;
    EXPECT_EQ(before, sections());
    std::vector<std::string> restored = live_records();
    ASSERT_EQ(0, run({"build", "database", "main", "/Quiet"}).exit_code);
    EXPECT_EQ(live_records(), restored);

    // Everything is restored once.
    RunResult again = run({"restore", "database", "main"});
    EXPECT_EQ(0, again.exit_code);
    EXPECT_NE(std::string::npos,
              again.output.find("Restored: 0, refused: 0, failed: 0; bytes back: 0\n"))
        << again.output;
    EXPECT_EQ(before, sections());
    if (c.mounted) {
      EXPECT_EQ(0, run_shell("umount " + shell_quote(quarantine)));
    }
  }
}

TEST_F(RestoreTest, ListsEditedSinceThePurgeTakeTheLinesWhereTheyCan) {
  lay_out(path("q"));
  mark({"PKG02.ZIP", "PKG06.ZIP"});
  ASSERT_EQ(0, run({"purge", "database", "main", "/Input=report.txt", "/Quiet"}).exit_code);
  // An entry added before PKG02.ZIP's place; PKG06.ZIP's neighbour above
  // gone.
  dir_.write_file("area1/FILES.BBS",
                  "NEW.ZIP  added\r\nPKG01.ZIP  first\r\n  | of the first\r\n-- heading --\r\n"
                  "PKG03.ZIP  third\r\n  | more\r\n  | and more\r\n\r\nPKG04.ZIP  last");
  dir_.write_file("area2/FILES.BBS", "OTHER.ZIP other\n");
  RunResult r = run({"restore", "database", "main", "/Quiet"});
  EXPECT_EQ(0, r.exit_code) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("'PKG06.ZIP' put back at the end of '" +
                                             path("area2/FILES.BBS") + "': its place is gone\n"))
      << r.output;
  EXPECT_EQ(
      "NEW.ZIP  added\r\nPKG01.ZIP  first\r\n  | of the first\r\n-- heading --\r\n"
      "PKG02.ZIP  second\r\nPKG03.ZIP  third\r\n  | more\r\n  | and more\r\n\r\nPKG04.ZIP  last",
      dir_.read_file("area1/FILES.BBS"));
  EXPECT_EQ("OTHER.ZIP other\nPKG06.ZIP six\n  six continued\n", dir_.read_file("area2/FILES.BBS"));
}

// PKG03.ZIP went first and its neighbour above, PKG02.ZIP, in a later
// PURGE: RESTORE puts PKG02.ZIP back first, and PKG03.ZIP below it. A dry
// run, which writes no list, says the same: nothing goes to the end.
TEST_F(RestoreTest, ADryRunPutsEachEntryWhereTheRunWould) {
  lay_out(path("q"));
  const std::map<std::string, std::string> before = sections();
  mark({"PKG03.ZIP"});
  ASSERT_EQ(0, run({"purge", "database", "main", "/Input=report.txt", "/Quiet"}).exit_code);
  mark({"PKG02.ZIP"});
  ASSERT_EQ(0, run({"purge", "database", "main", "/Input=report.txt", "/Quiet"}).exit_code);
  const std::string purged = dir_.read_file("area1/FILES.BBS");
  ASSERT_EQ("PKG01.ZIP  first\r\n  | of the first\r\n-- heading --\r\n\r\nPKG04.ZIP  last", purged);

  RunResult dry = run({"restore", "database", "main", "/DryRun"});
  EXPECT_EQ(0, dry.exit_code) << dry.output;
  EXPECT_EQ(std::string::npos, dry.output.find("put back at the end")) << dry.output;
  EXPECT_NE(std::string::npos, dry.output.find("Dry run, nothing changed: Restored: 2, refused: "
                                               "0, failed: 0; bytes back: "))
      << dry.output;
  EXPECT_EQ(purged, dir_.read_file("area1/FILES.BBS"));

  RunResult restore = run({"restore", "database", "main"});
  EXPECT_EQ(0, restore.exit_code) << restore.output;
  EXPECT_EQ(std::string::npos, restore.output.find("put back at the end")) << restore.output;
  EXPECT_EQ(before, sections());
}

TEST_F(RestoreTest, AFileInTheWayIsRefusedAndRestoredOnceItIsGone) {
  lay_out(path("q"));
  const std::map<std::string, std::string> before = sections();
  mark({"PKG05.ZIP"});
  ASSERT_EQ(0, run({"purge", "database", "main", "/Input=report.txt", "/Quiet"}).exit_code);
  dir_.write_file("area2/PKG05.ZIP", "a new file of that name\n");
  RunResult r = run({"restore", "database", "main", "/Quiet"});
  EXPECT_EQ(0, r.exit_code) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("'" + path("area2") +
                                             "/PKG05.ZIP' exists; not "
                                             "restored\n"))
      << r.output;
  EXPECT_EQ("a new file of that name\n", dir_.read_file("area2/PKG05.ZIP"));
  EXPECT_EQ("PKG06.ZIP six\n  six continued\n", dir_.read_file("area2/FILES.BBS"));

  fs::remove(path("area2/PKG05.ZIP"));
  r = run({"restore", "database", "main"});
  EXPECT_EQ(0, r.exit_code) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("Restored: 1, refused: 0, failed: 0")) << r.output;
  EXPECT_EQ(before, sections());
}

TEST_F(RestoreTest, AQuarantinedFileThatIsGoneFailsAndItsLinesStayOut) {
  lay_out(path("q"));
  mark({"PKG05.ZIP"});
  ASSERT_EQ(0, run({"purge", "database", "main", "/Input=report.txt", "/Quiet"}).exit_code);
  fs::remove(path("q") + path("area2") + "/PKG05.ZIP");
  RunResult r = run({"restore", "database", "main", "/Quiet"});
  EXPECT_EQ(5, r.exit_code) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("' is not in the quarantine any more; not restored"))
      << r.output;
  EXPECT_EQ("PKG06.ZIP six\n  six continued\n", dir_.read_file("area2/FILES.BBS"));
}

TEST_F(RestoreTest, ALogNamedByInputWorksWithoutAQuarantineStatement) {
  lay_out(path("q"));
  const std::map<std::string, std::string> before = sections();
  mark({"PKG05.ZIP"});
  ASSERT_EQ(0, run({"purge", "database", "main", "/Input=report.txt", "/Quiet"}).exit_code);
  std::string config = dir_.read_file("Dupsift.cfg");
  dir_.write_file("Dupsift.cfg", config.substr(0, config.find("QuarantineDirectory")));
  RunResult missing = run({"restore", "database", "main"});
  EXPECT_EQ(5, missing.exit_code);
  // A fault before the work: on standard error.
  EXPECT_NE(std::string::npos, missing.errors.find("Must specify /INPUT on command line\n"))
      << missing.errors;
  EXPECT_EQ("", missing.output);
  RunResult r = run({"restore", "database", "main", "/Input=\"" + path("q/purged.log") + "\""});
  EXPECT_EQ(0, r.exit_code) << r.output;
  EXPECT_EQ(before, sections());
}

}  // namespace
}  // namespace dupsift::testing

namespace dupsift::testing {
namespace {

// A quarantine that nothing was ever moved into has no log yet: there is
// nothing to put back, which is no fault; a log that /Input names must be
// there.
TEST_F(RestoreTest, AQuarantineWithoutALogYetHasNothingToPutBack) {
  lay_out(path("q"));
  RunResult r = run({"restore", "database", "main"});
  EXPECT_EQ(0, r.exit_code) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("Restored: 0, refused: 0, failed: 0; bytes back: 0\n"))
      << r.output;
  RunResult named = run({"restore", "database", "main", "/Input=\"" + path("none.log") + "\""});
  EXPECT_EQ(5, named.exit_code) << named.output;
  EXPECT_NE(std::string::npos, named.output.find("Could not open quarantine log '"))
      << named.output;
}

}  // namespace
}  // namespace dupsift::testing
