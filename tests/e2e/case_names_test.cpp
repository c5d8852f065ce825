// Names that differ only in case, as a Linux file area can hold them beside
// each other: PURGE and RESETDATES act on the file as its FILES.BBS spells
// it, and refuse when only several other spellings match.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/scratch_tree.h"

namespace dupsift::testing {
namespace {

// Fixture for an area that can hold names differing only in case, so it needs a case-sensitive
// file system. Each test writes its own archives and list, then runs the commands on them.
class CaseNamesTest : public ::testing::Test {
 protected:
  void SetUp() override { t_.write_config({"area/FILES.BBS"}); }
  std::string path(const std::string& relative) const { return t_.path(relative); }
  void zip(const std::string& relative, const std::string& member) { t_.zip(relative, member); }
  RunResult run(const std::vector<std::string>& args) { return t_.run(args); }

  // Builds, then marks the line of PKG00000.ZIP "-" in a DUPARCHIVENAMES
  // report, where PKG00001.ZIP (listed last) makes its group.
  void build_and_mark() {
    // The list must already hold the test's own entry, since this line is appended to it.
    // PKG00001.ZIP has to come after PKG00000.ZIP for the report to show the latter on a line that
    // can be marked.
    zip("area/PKG00001.ZIP", "SECOND.TXT");
    dir_.write_file("area/FILES.BBS", dir_.read_file("area/FILES.BBS") + kSecond);
    ASSERT_EQ(0, run({"build", "database", "main", "/Quiet"}).exit_code);
    ASSERT_EQ(0, run({"analyze", "database", "main", "/Report=DUPA", "/Basenum=3",
                      "/Include=addresses", "/Output=report.txt", "/Quiet"})
                     .exit_code);
    std::string report = dir_.read_file("report.txt");
    // The leading newline ties the match to the start of a line. The mark then replaces the first
    // of the two blanks, giving "- PKG00000.ZIP", and the columns after it do not move.
    size_t at = report.find("\n  PKG00000.ZIP ");
    ASSERT_NE(std::string::npos, at) << report;
    report[at + 1] = '-';
    dir_.write_file("report.txt", report);
  }

  // Serves both as the line added to the list and as the text expected to remain after a purge.
  static constexpr char kSecond[] = "PKG00001.ZIP  second\n";
  ScratchTree t_;
  TempDir& dir_ = t_.dir();
};

// Both spellings exist, and the one that matches the list exactly wins. Its file and its list line
// go; the other file must keep its bytes.
TEST_F(CaseNamesTest, PurgeRemovesTheFileAsListedAndNoOtherSpelling) {
  zip("area/PKG00000.ZIP", "LISTED.TXT");
  zip("area/pkg00000.zip", "OTHER.TXT");
  dir_.write_file("area/FILES.BBS", "PKG00000.ZIP  the package\n");
  build_and_mark();
  const std::string unlisted = dir_.read_file("area/pkg00000.zip");
  RunResult r = run({"purge", "database", "main", "/Input=report.txt"});
  EXPECT_EQ(0, r.exit_code) << r.output;
  EXPECT_FALSE(dir_.exists("area/PKG00000.ZIP")) << r.output;
  EXPECT_EQ(unlisted, dir_.read_file("area/pkg00000.zip"));
  EXPECT_EQ(kSecond, dir_.read_file("area/FILES.BBS"));
}

// No file has the listed spelling, but just one differs from it in case alone, so there is no
// doubt which file is meant and it is deleted.
TEST_F(CaseNamesTest, OneOtherSpellingIsTheListedFile) {
  zip("area/Pkg00000.Zip", "LISTED.TXT");
  dir_.write_file("area/FILES.BBS", "PKG00000.ZIP  the package\n");
  build_and_mark();
  RunResult r = run({"purge", "database", "main", "/Input=report.txt"});
  EXPECT_EQ(0, r.exit_code) << r.output;
  EXPECT_FALSE(dir_.exists("area/Pkg00000.Zip")) << r.output;
}

// Two files match apart from case and neither matches exactly, so picking one would be a guess.
// Both commands leave the files alone, say so and still exit with 0.
TEST_F(CaseNamesTest, SeveralOtherSpellingsAreRefusedByPurgeAndResetDates) {
  zip("area/pkg00000.zip", "A.TXT");
  zip("area/Pkg00000.zip", "B.TXT");
  dir_.write_file("area/FILES.BBS", "PKG00000.ZIP  the package\n");
  build_and_mark();
  // The contents are read before either command runs, so the comparison at the end covers both of
  // them.
  const std::string a = dir_.read_file("area/pkg00000.zip");
  const std::string b = dir_.read_file("area/Pkg00000.zip");
  RunResult dates = run({"resetdates", "database", "main", "/Quiet"});
  EXPECT_EQ(0, dates.exit_code);
  EXPECT_NE(std::string::npos,
            dates.output.find("'" + path("area") +
                              "/PKG00000.ZIP' matches several files that differ only in case; "
                              "dates not changed\n"))
      << dates.output;
  RunResult r = run({"purge", "database", "main", "/Input=report.txt"});
  EXPECT_EQ(0, r.exit_code) << r.output;
  // The message gives the name as listed, since no single file on disk could supply its spelling.
  EXPECT_NE(std::string::npos,
            r.output.find("'" + path("area") +
                          "/PKG00000.ZIP' matches several files that differ only in case; not "
                          "deleted\n"))
      << r.output;
  EXPECT_EQ(a, dir_.read_file("area/pkg00000.zip"));
  EXPECT_EQ(b, dir_.read_file("area/Pkg00000.zip"));
  // The refused entry keeps its line, so the list still names a package whose files are there.
  EXPECT_EQ(std::string("PKG00000.ZIP  the package\n") + kSecond, dir_.read_file("area/FILES.BBS"));
}

TEST_F(CaseNamesTest, ResetDatesSetsTheDateOfTheFileAsListed) {
  zip("area/pkg00000.zip", "LISTED.TXT");
  zip("area/PKG00000.ZIP", "OTHER.TXT");
  // The list uses lower case this time, which shows that the exact spelling decides and not a
  // preference for capitals. No report is needed, as RESETDATES works from the database.
  dir_.write_file("area/FILES.BBS", "pkg00000.zip  the package\n");
  ASSERT_EQ(0, run({"build", "database", "main", "/Quiet"}).exit_code);
  ASSERT_EQ(0, run({"resetdates", "database", "main", "/Quiet"}).exit_code);
  // The display output serves only as detail in the failure message. The check itself reads both
  // files' modification times in UTC, and the chained tests give 0 only if both dates are right.
  RunResult listed = run({"display", "database", "main"});
  // The member's date went to the file as listed; the other keeps its own.
  EXPECT_EQ(0, run_shell("cd " + shell_quote(path("area")) +
                         " && test \"$(TZ=UTC date -r pkg00000.zip +%Y%m%d%H%M)\" = 199501011200"
                         " && test \"$(TZ=UTC date -r PKG00000.ZIP +%Y%m%d%H%M)\" = 199601011200"))
      << listed.output;
}

}  // namespace
}  // namespace dupsift::testing
