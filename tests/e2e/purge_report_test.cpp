// PURGE DATABASE on reports marked by the test, end to end: the real binary
// on a database written by the test, its screen output and exit code, and
// the report, FILES.BBS, the archive files and the records afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "support/analyze_fixture.h"
#include "support/e2e.h"
#include "util/text.h"

namespace dupsift::testing {
namespace {

class PurgeReportTest : public AnalyzeTest {
 protected:
  void SetUp() override {
    AnalyzeTest::SetUp();
    builder_.add_archive("FOO.ZIP", 1200, {}, area1_, {member("FOO.TXT", 100)});   // 0
    builder_.add_archive("BAR.ZIP", 800, {}, area1_, {member("BAR.TXT", 100)});    // 52
    builder_.add_archive("BAZ.ZIP", 500, {}, area2_, {member("BAZ.TXT", 100)});    // 104
    builder_.add_archive("NODIR.ZIP", 300, {}, 9999, {member("NODIR.TXT", 100)});  // 156
    // Each file is the one indexed: the record's size and date.
    dir_.write_file("area1/foo.zip", foo_bytes());  // found although listed as FOO.ZIP
    dir_.write_file("area1/BAR.ZIP", std::string(800, 'b'));
    dir_.write_file("area2/BAZ.ZIP", std::string(500, 'z'));
    for (const char* file : {"area1/foo.zip", "area1/BAR.ZIP", "area2/BAZ.ZIP"}) {
      ASSERT_EQ(0,
                run_shell("TZ=UTC touch -t 199401010000 " + shell_quote(dir_.path() + "/" + file)));
    }
    dir_.write_file("area1/FILES.BBS", kList);
    builder_.write(root_ + "/db", "MAIN");
  }

  static std::string foo_bytes() { return std::string(1200, 'f'); }

  // Starts again from the collection of SetUp.
  void reset() {
    std::filesystem::remove_all(area1());
    std::filesystem::remove_all(area2());
    builder_ = DatabaseBuilder();
    SetUp();
  }

  // Writes the report and runs "purge database main /Input=report.txt"; the
  // report is read back into report_.
  RunResult purge(const std::string& report) {
    dir_.write_file("report.txt", report);
    RunResult result =
        run_dupsift(root_, {"purge", "database", "main", "/Input=report.txt"}, {{"TZ", "UTC"}});
    report_ = dir_.read_file("report.txt");
    return result;
  }

  std::string purging(int archives = 4) const {
    return banner() + "Purging existing Database '" + root_ + "/db/MAIN'\n" +
           str_printf("Loaded %d archive definitions from Database 'MAIN'\n", archives) +
           "Loading Contents Database 'MAIN' into memory.  Please wait.\n";
  }

  // A name line with all three includes, marked with `mark`.
  static std::string line(char mark, const std::string& name, int size, int address,
                          const std::string& directory, const std::string& description) {
    return str_printf("%c %-12s | %7d | 01/01/1994 00:00:00 |   1 [ADDR:%07d] [%s] [DESC: %s]",
                      mark, name.c_str(), size, address, directory.c_str(), description.c_str());
  }
  // A DUPARCHIVENAMES report whose group (from line 10 on) is these lines.
  // With `crlf` every line ends with CR LF, as a DOS editor saves it.
  static std::string report_of(const std::vector<std::string>& lines, bool crlf = false) {
    std::string text = names_header(5) + "\n";
    for (const std::string& l : lines) text += l + "\n";
    text += names_trailer(1);
    if (!crlf) return text;
    std::string converted;
    for (char c : text) converted += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return converted;
  }
  // `name` as the file is named on disk, or for a file that is gone as the
  // database names it in lower case.
  std::string deleting(const std::string& area, const std::string& name) const {
    return "Deleting file " + area + "/" + name + " from database and file area\n";
  }
  // PURGE's closing line.
  static std::string summary(int read, int done, int gone, int refused, int failed, long bytes) {
    return str_printf(
        "Marks read: %d, carried out: %d, already gone: %d, refused: %d, failed: %d; bytes freed: "
        "%ld\n",
        read, done, gone, refused, failed, bytes);
  }
  std::string total(int bytes) const {
    return str_printf("Total bytes purged from file collection: %d\n", bytes);
  }
  bool deleted(size_t index) const {
    return read_database(root_ + "/db", "main").archives[index].deleted();
  }

  static constexpr char kList[] =
      "-- Area 1 --\r\n"
      "FOO.ZIP   The foo\r\n"
      "  continued foo text\r\n"
      "BAR.ZIP   The bar\r\n";
};

// A marked line that cannot be carried out says why with its line number and
// keeps its mark; the report, the list, the files and the records stay.
TEST_F(PurgeReportTest, MarkThatCannotBeCarriedOutChangesNothing) {
  const std::string foo = line(' ', "FOO.ZIP", 1200, 0, area1(), "The foo");
  const std::string bar = line(' ', "BAR.ZIP", 800, 52, area1(), "The bar");
  const std::string baz = line(' ', "BAZ.ZIP", 500, 104, area2(), "???");
  const std::string new_foo = line(' ', "FOO.ZIP", 1200, 0, area1(), "A new foo");
  auto marked = [](char mark, std::string text) {
    text[0] = mark;
    return text;
  };
  auto without = [](std::string text, const std::string& include) {
    return text.substr(0, text.find(include));
  };
  // A line that does not name its record as it stands is refused; an
  // action that was tried and could not be done fails.
  struct Case {
    const char* what;
    std::string report;
    std::string messages;
    std::function<void()> prepare = [] {};
    bool fails = false;
  } cases[] = {
      {"a report without addresses", report_of({marked('-', without(foo, " [ADDR:")), bar}),
       "No [ADDR:] token found on line 10.  Use /Include=Addresses\n"},
      {"an address include without a number",
       report_of({foo, "-" + bar.substr(1, bar.find("[ADDR:") + 5) + "]"}),
       "Invalid [ADDR:] tokne on line 11\n"},
      {"a \"+\" line without descriptions", report_of({marked('+', without(foo, " [DESC:")), bar}),
       "No [DESC:] token found on line 10.  Use /Include=Descriptions\n"},
      {"a mark on the header",
       [&] {
         std::string r = report_of({foo, bar});
         r[r.find("  Archive FileName")] = '-';
         return r;
       }(),
       "No [ADDR:] token found on line 3.  Use /Include=Addresses\n"},
      {"a mark on the box rule",
       [&] {
         std::string r = report_of({foo, bar});
         r[r.find("  =====")] = '-';
         return r;
       }(),
       "No [ADDR:] token found on line 2.  Use /Include=Addresses\n"},
      {"a mark on an empty line", report_of({foo, "-", bar}),
       "Invalid line marked in input file at line 11\n"},
      {"an address edited to another archive",
       report_of({marked('-', line(' ', "FOO.ZIP", 1200, 52, area1(), "The foo")), bar}),
       "File name 'FOO.ZIP' at line 10 does not match database entry name 'BAR.ZIP'.  Database "
       "is out-of-sync and must be re-built.\n"},
      {"a mark inserted in front of the line", report_of({"-" + foo, bar}),
       "File name ' FOO.ZIP' at line 10 does not match database entry name 'FOO.ZIP'.  Database "
       "is out-of-sync and must be re-built.\n"},
      {"an address past the end of the database",
       report_of({marked('-', line(' ', "FOO.ZIP", 1200, 208, area1(), "The foo")), bar}),
       "Could not read record from archive database '" + root_ +
           "/db/main.arc'.  Database may have to be re-built.\n"},
      {"an archive without its section",
       report_of({foo, marked('-', line(' ', "NODIR.ZIP", 300, 156, "???", "???"))}),
       "Could not find directory information for archive 'NODIR.ZIP'\n"},
      {"a new description where the section has no list", report_of({marked('+', baz)}),
       "Changing description for file 'BAZ.ZIP'\n"
       "Could not open FILES.BBS file '" +
           area2() + "/FILES.BBS'.  Description for 'BAZ.ZIP' not changed.\n",
       [] {}, true},
      {"a new description for a list that has no entry for it", report_of({marked('+', baz)}),
       "Changing description for file 'BAZ.ZIP'\n"
       "Could not find entry for 'BAZ.ZIP' in FILES.BBS file '" +
           area2() + "/FILES.BBS'\n",
       [&] { dir_.write_file("area2/FILES.BBS", "OTHER.ZIP other\r\n"); }, true},
      {"a new description where the new list cannot be created", report_of({marked('+', new_foo)}),
       "Changing description for file 'FOO.ZIP'\n"
       "Could not create FILES.BBS file '" +
           area1() + "/FILES.BBS'.  Description for 'FOO.ZIP' not changed.\n",
       [&] { dir_.write_file("area1/FILES.BBS.new/keep", ""); }, true},
      {"a new description where the backup cannot be made", report_of({marked('+', new_foo)}),
       "Changing description for file 'FOO.ZIP'\n"
       "Could not create backup copy of '" +
           area1() + "/FILES.BBS'.  Description for 'FOO.ZIP' not changed.\n",
       [&] { dir_.write_file("area1/FILES.bak/keep", ""); }, true},
      // Typos in what the line shows of its record.
      {"a typo in the address",
       report_of({marked('-',
                         [&] {
                           std::string l = foo;
                           l.replace(l.find("[ADDR:0000000]"), 14, "[ADDR:00000x0]");
                           return l;
                         }()),
                  bar}),
       "Invalid [ADDR:] tokne on line 10\n"},
      {"a size that is not the record's",
       report_of({marked('-', line(' ', "FOO.ZIP", 1201, 0, area1(), "The foo")), bar}),
       "'FOO.ZIP' at line 10 does not match its database record; run ANALYZE again\n"},
      {"a section that is not the record's",
       report_of({marked('-', line(' ', "FOO.ZIP", 1200, 0, area2(), "The foo")), bar}),
       "'FOO.ZIP' at line 10 does not match its database record; run ANALYZE again\n"},
      {"a date that is not the record's",
       report_of({marked('-',
                         [&] {
                           std::string l = foo;
                           l.replace(l.find("01/01/1994"), 10, "01/02/1994");
                           return l;
                         }()),
                  bar}),
       "'FOO.ZIP' at line 10 does not match its database record; run ANALYZE again\n"},
      {"a member count that is not the record's",
       report_of({marked('-',
                         [&] {
                           std::string l = foo;
                           l.replace(l.find("|   1 ["), 7, "|   2 [");
                           return l;
                         }()),
                  bar}),
       "'FOO.ZIP' at line 10 does not match its database record; run ANALYZE again\n"},
  };
  const std::string database_before = dir_.read_file("db/main.arc");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    c.prepare();
    RunResult r = purge(c.report);
    EXPECT_EQ(purging() + c.messages + summary(1, 0, 0, c.fails ? 0 : 1, c.fails ? 1 : 0, 0),
              r.output);
    EXPECT_EQ(c.fails ? 5 : 0, r.exit_code);
    EXPECT_EQ(c.report, report_);
    EXPECT_EQ(kList, dir_.read_file("area1/FILES.BBS"));
    EXPECT_EQ(database_before, dir_.read_file("db/main.arc"));
    EXPECT_EQ(foo_bytes(), dir_.read_file("area1/foo.zip"));
  }
}

TEST_F(PurgeReportTest, MissingInputReportEndsWithThePurgeCode) {
  RunResult r =
      run_dupsift(root_, {"purge", "database", "main", "/Input=missing.txt"}, {{"TZ", "UTC"}});
  EXPECT_EQ(purging() + "Could not open input report 'missing.txt'\n", r.output);
  EXPECT_EQ(5, r.exit_code);
  EXPECT_FALSE(dir_.exists("missing.txt"));
}

// A "-" mark removes the file only once its new list is ready: a list that
// cannot be rewritten keeps the file, its entry and its record, and the mark
// fails. A file that is gone already has its entry and record removed.
TEST_F(PurgeReportTest, AFileGoesOnlyOnceItsListIsReady) {
  const std::string foo = line('-', "FOO.ZIP", 1200, 0, area1(), "The foo");
  const std::string baz = line('-', "BAZ.ZIP", 500, 104, area2(), "???");
  // FOO.ZIP's description line goes with it.
  const std::string kWithoutFoo = "-- Area 1 --\r\nBAR.ZIP   The bar\r\n";
  struct Case {
    const char* what;
    std::string marked;
    size_t index;  // of the archive in the database
    std::function<void()> prepare;
    std::string messages;
    std::string list_after;
    bool done;         // the mark is carried out (or already gone)
    const char* file;  // the archive file, which stays unless done
  } cases[] = {
      {"the file is gone", foo, 0, [&] { std::filesystem::remove(area1() + "/foo.zip"); },
       "'" + area1() + "/FOO.ZIP' is already gone; its entry and record go\n" +
           summary(1, 0, 1, 0, 0, 0),
       kWithoutFoo, true, nullptr},
      {"the list has no entry for the archive", baz, 104 / 52,
       [&] { dir_.write_file("area2/FILES.BBS", "OTHER.ZIP other\n"); },
       deleting(area2(), "BAZ.ZIP") + total(500) + summary(1, 1, 0, 0, 0, 500), kList, true,
       nullptr},
      {"the section has no list", baz, 104 / 52, [] {},
       "Could not open FILES.BBS file '" + area2() +
           "/FILES.BBS'.  Description for 'BAZ.ZIP' not deleted.\n" + summary(1, 0, 0, 0, 1, 0),
       kList, false, "area2/BAZ.ZIP"},
      {"the backup cannot be made", foo, 0, [&] { dir_.write_file("area1/FILES.bak/keep", ""); },
       "Could not create backup copy of '" + area1() +
           "/FILES.BBS'.  Description for 'FOO.ZIP' not deleted.\n" + summary(1, 0, 0, 0, 1, 0),
       kList, false, "area1/foo.zip"},
      {"the new list cannot be made", foo, 0,
       [&] { dir_.write_file("area1/FILES.BBS.new/keep", ""); },
       "Could not create FILES.BBS file '" + area1() +
           "/FILES.BBS'.  Description for 'FOO.ZIP' not deleted.\n" + summary(1, 0, 0, 0, 1, 0),
       kList, false, "area1/foo.zip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    c.prepare();
    std::string report = report_of({c.marked});
    RunResult r = purge(report);
    EXPECT_EQ(purging() + c.messages, r.output);
    EXPECT_EQ(c.done ? 0 : 5, r.exit_code);
    if (c.done) report[report.find(c.marked)] = '*';
    EXPECT_EQ(report, report_);
    EXPECT_EQ(c.list_after, dir_.read_file("area1/FILES.BBS"));
    EXPECT_EQ(c.done, deleted(c.index));
    if (c.file != nullptr) {
      EXPECT_TRUE(dir_.exists(c.file));
    }
  }
}

// The walk with every kind of line, in a report saved with CR LF line ends:
// the marks carried out become "*", at their own byte, and nothing else of
// the report changes.
TEST_F(PurgeReportTest, CarriedOutMarksBecomeStarsAndNothingElseChanges) {
  const std::string report = report_of(
      {
          line('-', "FOO.ZIP", 1200, 0, area1(), "The foo"),
          line('+', "BAR.ZIP", 800, 52, area1(), "A better bar [v2]  "),
          line('*', "BAZ.ZIP", 500, 104, area2(), "???"),
          line(' ', "NODIR.ZIP", 300, 156, "???", "???"),
          // The same archive in a second group: it is deleted already.
          line('-', "FOO.ZIP", 1200, 0, area1(), "The foo"),
          // A line that fails tells its number, counted over every line.
          line('-', "BAR.ZIP", 800, 0, area1(), "The bar"),
      },
      true);
  RunResult r = purge(report);
  EXPECT_EQ(purging() + deleting(area1(), "foo.zip") +
                "Changing description for file 'BAR.ZIP'\n"
                "'FOO.ZIP' at line 14 was carried out at line 10\n"
                "File name 'BAR.ZIP' at line 15 does not match database entry name 'FOO.ZIP'.  "
                "Database is out-of-sync and must be re-built.\n" +
                total(1200) + summary(4, 2, 0, 2, 0, 1200),
            r.output);
  EXPECT_EQ(0, r.exit_code);
  std::string expected = report;
  for (const char* name : {"- FOO.ZIP", "+ BAR.ZIP"}) {
    expected[expected.find(name)] = '*';
  }
  EXPECT_EQ(expected, report_);
  EXPECT_EQ(
      "-- Area 1 --\r\n"
      "BAR.ZIP   A better bar [v2]  \r\n",
      dir_.read_file("area1/FILES.BBS"));
  // The backup is the list as it was before the run.
  EXPECT_EQ(kList, dir_.read_file("area1/FILES.bak"));
  EXPECT_FALSE(dir_.exists("area1/foo.zip"));
  EXPECT_EQ(std::string(800, 'b'), dir_.read_file("area1/BAR.ZIP"));
  DatabaseFiles after = read_database(root_ + "/db", "main");
  DatabaseFiles expected_files = builder_.files();
  expected_files.archives[0].flags = kArchiveDeleted;
  EXPECT_EQ(expected_files.archives, after.archives);
  EXPECT_EQ(expected_files.directories, after.directories);
  EXPECT_EQ(expected_files.contents, after.contents);

  // Run again: what was done is not done again, what failed fails again.
  std::string list = dir_.read_file("area1/FILES.BBS");
  std::string backup = dir_.read_file("area1/FILES.bak");
  r = purge(report_);
  EXPECT_EQ(purging(3) +
                "'FOO.ZIP' at line 14 was removed by an earlier run; run ANALYZE again\n"
                "File name 'BAR.ZIP' at line 15 does not match database entry name 'FOO.ZIP'.  "
                "Database is out-of-sync and must be re-built.\n" +
                summary(2, 0, 0, 2, 0, 0),
            r.output);
  EXPECT_EQ(expected, report_);
  EXPECT_EQ(list, dir_.read_file("area1/FILES.BBS"));
  EXPECT_EQ(backup, dir_.read_file("area1/FILES.bak"));
  EXPECT_EQ(expected_files.archives, read_database(root_ + "/db", "main").archives);
}

// A record that holds another position than its own is damage: rewritten
// there it would overwrite another record. The open refuses the database
// before anything is deleted. (A record that cannot be rewritten for a
// failed write keeps its "-": see the fault tests.)
TEST_F(PurgeReportTest, RecordThatNamesAnotherPlaceStopsThePurgeBeforeAnythingGoes) {
  DatabaseFiles files = builder_.files();
  files.archives[0].record_position = 5200;  // damaged: outside the file
  write_database(root_ + "/db", "main", files);
  const std::string report = report_of({line('-', "FOO.ZIP", 1200, 0, area1(), "The foo")});
  RunResult r = purge(report);
  EXPECT_EQ(banner() + "Purging existing Database '" + root_ +
                "/db/MAIN'\n"
                "Could not read record from archive database '" +
                root_ + "/db/main.arc'.  Database may have to be re-built.\n",
            r.output);
  EXPECT_EQ(5, r.exit_code);
  EXPECT_EQ(report, report_);
  EXPECT_TRUE(dir_.exists("area1/foo.zip"));
  EXPECT_EQ(kList, dir_.read_file("area1/FILES.BBS"));
  EXPECT_EQ(files.archives, read_database(root_ + "/db", "main").archives);
}

TEST_F(PurgeReportTest, ReportWithoutMarksChangesNothing) {
  const std::string report = report_of({line(' ', "FOO.ZIP", 1200, 0, area1(), "The foo"),
                                        line(' ', "BAR.ZIP", 800, 52, area1(), "The bar")});
  RunResult r = purge(report);
  EXPECT_EQ(purging() + summary(0, 0, 0, 0, 0, 0), r.output);
  EXPECT_EQ(0, r.exit_code);
  EXPECT_EQ(report, report_);
  EXPECT_EQ(kList, dir_.read_file("area1/FILES.BBS"));
  EXPECT_FALSE(dir_.exists("area1/FILES.bak"));
}

}  // namespace
}  // namespace dupsift::testing

namespace dupsift::testing {
namespace {

// A dry run shows every FILES.BBS line a deletion would remove and each
// entry line a new description would change, as it is and as it would be.
TEST_F(PurgeReportTest, ADryRunShowsTheLinesThatWouldChange) {
  const std::string report = report_of({line('-', "FOO.ZIP", 1200, 0, area1(), "The foo"),
                                        line('+', "BAR.ZIP", 800, 52, area1(), "A better bar")});
  dir_.write_file("report.txt", report);
  RunResult r = run_dupsift(root_, {"purge", "database", "main", "/Input=report.txt", "/DryRun"},
                            {{"TZ", "UTC"}});
  EXPECT_EQ(0, r.exit_code) << r.output;
  EXPECT_EQ(purging() + "Would delete file " + area1() +
                "/foo.zip from database and file area\n"
                "  - FOO.ZIP   The foo\n"
                "  -   continued foo text\n"
                "Would change description for file 'BAR.ZIP'\n"
                "  < BAR.ZIP   The bar\n"
                "  > BAR.ZIP   A better bar\n"
                "Deletions cannot be undone: no QuarantineDirectory is configured\n"
                "Dry run, nothing changed: 2 marks read, 2 would be carried out, 0 already gone, 0 "
                "refused, 0 failed; 1200 bytes would be freed\n",
            r.output);
  EXPECT_EQ(report, dir_.read_file("report.txt"));
  EXPECT_EQ(kList, dir_.read_file("area1/FILES.BBS"));
}

// A new description that is the entry's own already changes no byte and
// makes no backup; the mark is carried out.
TEST_F(PurgeReportTest, ADescriptionThatIsTheEntrysAlreadyChangesNothing) {
  const std::string report = report_of({line('+', "FOO.ZIP", 1200, 0, area1(), "The foo")});
  RunResult r = purge(report);
  EXPECT_EQ(0, r.exit_code) << r.output;
  EXPECT_EQ(purging() + "Changing description for file 'FOO.ZIP'\n" + summary(1, 1, 0, 0, 0, 0),
            r.output);
  EXPECT_EQ(kList, dir_.read_file("area1/FILES.BBS"));
  EXPECT_FALSE(dir_.exists("area1/FILES.bak"));
  EXPECT_EQ('*', report_[report_.find(" FOO.ZIP") - 1]);
}

}  // namespace
}  // namespace dupsift::testing
