// ANALYZE /Report=UNLISTED and the marks PURGE carries out on its lines,
// end to end with the real binary: files no list names, entries whose file
// is missing and listed files of 0 bytes; what a mark does to them, what it
// refuses, and that nothing else of the section changes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/scratch_tree.h"
#include "util/text.h"

namespace dupsift::testing {
namespace {

namespace fs = std::filesystem;

// SetUp lays out one section with a case of each finding and several files that are none, then
// builds the database from it. A test takes the report as text, marks lines in it, writes it back
// as report.txt and runs PURGE on that file. Snapshots from area(), taken before and after the
// purge, show what changed in the section; the report lies outside it and does not disturb them.
class UnlistedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t_.write_config({"area/FILES.BBS"});
    // Listed: a ZIP, an empty file, a missing entry; beside them files that
    // no entry names, and what is no finding.
    zip("area/LISTED.ZIP", "L.TXT");
    zip("area/EXTRA.ZIP", "E.TXT");
    dir_.write_file("area/EMPTY.TXT", "");
    dir_.write_file("area/NOTES.TXT", "notes\n");
    dir_.write_file("area/with blank.txt", "b\n");
    dir_.write_file("area/.hidden", "h\n");
    dir_.write_file("area/FILES.bak", "an old list\n");
    // The hidden file, the list's backup and this file in a subdirectory must all stay out of the
    // report, although no entry names them.
    dir_.write_file("area/sub/inside.zip", "x");
    // A link to a file is a finding and is reported with its target's size, while the link to a
    // directory below is not one.
    fs::create_symlink("LISTED.ZIP", path("area/LINK.ZIP"));
    fs::create_symlink("sub", path("area/dirlink"));
    // The indented line continues the GONE.ZIP entry: the report's description leaves it out, but
    // removing the entry must take it away too.
    dir_.write_file("area/FILES.BBS",
                    "LISTED.ZIP  the listed one\r\nEMPTY.TXT   nothing inside\r\n"
                    "GONE.ZIP    not here\r\n  | more about it\r\n");
    for (const char* file : {"area/EMPTY.TXT", "area/NOTES.TXT", "area/with blank.txt"}) {
      ASSERT_EQ(0, run_shell("TZ=UTC touch -t 199801020304.06 " + shell_quote(path(file))));
    }
    ASSERT_EQ(0, run({"build", "database", "main", "/Quiet"}).exit_code);
  }

  std::string path(const std::string& relative) const { return t_.path(relative); }
  void zip(const std::string& relative, const std::string& member) { t_.zip(relative, member); }
  RunResult run(const std::vector<std::string>& args) { return t_.run(args); }
  std::string report() {
    RunResult r = run({"analyze", "database", "main", "/Report=UNLISTED", "/Include=descriptions",
                       "/Output=report.txt", "/Quiet"});
    // This is an EXPECT because gtest's ASSERT macros return without a value and cannot be used in
    // a function that returns a string.
    EXPECT_EQ(0, r.exit_code) << r.output;
    return dir_.read_file("report.txt");
  }
  // Marks the line of the report that holds `text` with `mark`.
  static void mark(std::string* report, const std::string& text, char mark) {
    size_t at = report->find(text);
    ASSERT_NE(std::string::npos, at) << text;
    // The mark column is the first character of the line, and overwriting it keeps every offset
    // valid. On the first line rfind gives npos, and npos + 1 wraps to 0, the right start.
    size_t start = report->rfind('\n', at) + 1;
    (*report)[start] = mark;
  }
  // Every file of the section with its bytes, links with their targets.
  std::map<std::string, std::string> area() const {
    std::map<std::string, std::string> files;
    // The iterator does not follow links to directories by default, so dirlink is recorded once as
    // a link and sub is not walked twice.
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(path("area"))) {
      std::string relative = e.path().lexically_relative(path("area")).string();
      // The link test must come first: is_regular_file follows links, and LINK.ZIP would be
      // recorded with the bytes of LISTED.ZIP.
      if (e.is_symlink()) {
        files[relative] = "link to " + fs::read_symlink(e.path()).string();
      } else if (e.is_regular_file()) {
        files[relative] = read_whole_file(e.path().string());
      }
    }
    return files;
  }

  ScratchTree t_;
  // This refers into t_, so t_ must stay declared before it: members are initialized in the order
  // of their declaration.
  TempDir& dir_ = t_.dir();
};

TEST_F(UnlistedTest, TheReportNamesEveryFindingOfEverySection) {
  const std::string zip_size = std::to_string(fs::file_size(path("area/EXTRA.ZIP")));
  const std::string link_size = std::to_string(fs::file_size(path("area/LISTED.ZIP")));
  const std::string area = path("area");
  // Fills up with blanks on the right and never shortens. The size passed below is already
  // right-aligned, for example four blanks and "152", so it comes back unchanged.
  auto pad = [](std::string text, size_t width) {
    text.resize(std::max(text.size(), width), ' ');
    return text;
  };
  // Findings are grouped as empty, missing and unlisted, and the unlisted ones follow in byte
  // order, which puts the lower-case name last. Names are padded to 12 columns; "with blank.txt"
  // has 14 characters and pushes its line to the right. The total of 6 is one empty file, one
  // missing entry and four unlisted files.
  EXPECT_EQ(
      "\n  ==============================================================================\n"
      "  Unlisted File Analysis Report\n\n"
      "  Report contents:  Files of each section that its FILES.BBS does not list,\n"
      "                    entries whose file is missing and listed files of\n"
      "                    0 bytes.\n"
      "  ==============================================================================\n\n"
      "  Empty File: EMPTY.TXT    |       0 | 01/02/1998 03:04:06 [PATH:" +
          area +
          "] [DESC: nothing inside]\n"
          "  Missing Entry: GONE.ZIP     |         |                     [PATH:" +
          area +
          "] [DESC: not here]\n"
          "  Unlisted File: EXTRA.ZIP    | " +
          pad(std::string(7 - zip_size.size(), ' ') + zip_size, 7) +
          " | 01/01/1996 12:00:00 [PATH:" + area +
          "] [DESC: ]\n"
          "  Unlisted File: LINK.ZIP     | " +
          std::string(7 - link_size.size(), ' ') + link_size +
          " | 01/01/1996 12:00:00 [PATH:" + area +
          "] [DESC: ]\n"
          "  Unlisted File: NOTES.TXT    |       6 | 01/02/1998 03:04:06 [PATH:" +
          area +
          "] [DESC: ]\n"
          "  Unlisted File: with blank.txt |       2 | 01/02/1998 03:04:06 [PATH:" +
          area +
          "] [DESC: ]\n"
          "\n  Number of findings: 6\n\n"
          "  ------------------------------| End of Report |-------------------------------\n",
      report());
}

TEST_F(UnlistedTest, MarksRemoveListAndDescribeOnlyWhatTheyName) {
  std::string marked = report();
  mark(&marked, "Unlisted File: NOTES.TXT ", '-');
  mark(&marked, "Unlisted File: LINK.ZIP ", '-');
  mark(&marked, "Empty File: EMPTY.TXT ", '-');
  mark(&marked, "Missing Entry: GONE.ZIP ", '-');
  mark(&marked, "Unlisted File: EXTRA.ZIP ", '+');
  // The inner find starts the search at the EXTRA.ZIP line, as other lines hold an empty
  // description too; 8 is the length of "[DESC: ]".
  marked.replace(marked.find("[DESC: ]", marked.find("EXTRA.ZIP")), 8, "[DESC: An extra package]");
  mark(&marked, "Unlisted File: with blank.txt ", '+');
  dir_.write_file("report.txt", marked);
  std::map<std::string, std::string> before = area();

  RunResult r = run({"purge", "database", "main", "/Input=report.txt"});
  EXPECT_EQ(0, r.exit_code) << r.output;
  EXPECT_NE(std::string::npos,
            r.output.find("'" + path("area") +
                          "/with blank.txt' has a blank in its name, which a FILES.BBS entry "
                          "cannot hold; not listed\n"))
      << r.output;
  // Five marks succeed: four removals and the listing of EXTRA.ZIP. The name with a blank is the
  // one refused, and a refusal still leaves the exit code at 0.
  EXPECT_NE(std::string::npos, r.output.find("Marks read: 6, carried out: 5, already gone: 0, "
                                             "refused: 1, failed: 0"))
      << r.output;
  std::map<std::string, std::string> after = area();
  // The link goes, not the file it points at; the list loses the empty
  // file's and the missing entry's lines and gains the extra one.
  for (const char* gone : {"NOTES.TXT", "LINK.ZIP", "EMPTY.TXT"}) {
    EXPECT_EQ(0u, after.count(gone)) << gone;
    before.erase(gone);
  }
  // The new entry is padded so that its description starts in the same column as the others, and
  // it ends in CR LF like the rest of the list.
  EXPECT_EQ(
      "LISTED.ZIP  the listed one\r\n"
      "EXTRA.ZIP   An extra package\r\n",
      after["FILES.BBS"]);
  after.erase("FILES.BBS");
  before.erase("FILES.BBS");
  // The backup now holds the list as it was just before the purge, in place of the older text
  // SetUp put there.
  EXPECT_EQ(
      "LISTED.ZIP  the listed one\r\nEMPTY.TXT   nothing inside\r\n"
      "GONE.ZIP    not here\r\n  | more about it\r\n",
      after["FILES.bak"]);
  after.erase("FILES.bak");
  before.erase("FILES.bak");
  EXPECT_EQ(before, after);

  // The next UPDATE indexes the file now listed.
  ASSERT_EQ(0, run({"update", "database", "main", "/Quiet"}).exit_code);
  RunResult shown = run({"display", "database", "main"});
  EXPECT_NE(std::string::npos, shown.output.find("Archive: EXTRA.ZIP")) << shown.output;
}

TEST_F(UnlistedTest, AFindingThatChangedSinceTheReportIsRefused) {
  std::string marked = report();
  mark(&marked, "Unlisted File: NOTES.TXT ", '-');
  mark(&marked, "Missing Entry: GONE.ZIP ", '-');
  dir_.write_file("report.txt", marked);
  // The file grows from 6 bytes to 23, so its line in the report no longer fits it. GONE.ZIP
  // exists again below, so its entry is no longer missing.
  dir_.write_file("area/NOTES.TXT", "notes, rewritten since\n");
  dir_.write_file("area/GONE.ZIP", "back again");
  // Taken after both edits, so that a difference later can only come from the purge.
  std::map<std::string, std::string> before = area();
  RunResult r = run({"purge", "database", "main", "/Input=report.txt"});
  EXPECT_EQ(0, r.exit_code) << r.output;
  EXPECT_NE(std::string::npos,
            r.output.find("'NOTES.TXT' at line 14 is no longer as the report shows it; run "
                          "ANALYZE again\n"))
      << r.output;
  EXPECT_NE(std::string::npos,
            r.output.find("'GONE.ZIP' at line 11 is no longer as the report shows it; run "
                          "ANALYZE again\n"))
      << r.output;
  EXPECT_EQ(before, area());
  // Refused marks also leave the report itself as it was, byte for byte.
  EXPECT_EQ(marked, dir_.read_file("report.txt"));
}

}  // namespace
}  // namespace dupsift::testing
