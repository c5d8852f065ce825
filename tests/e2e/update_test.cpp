// UPDATE DATABASE and DISPLAY DATABASE end to end.
#include <gtest/gtest.h>

#include "support/collection.h"
#include "util/format.h"
#include "util/text.h"

namespace dupsift::testing {
namespace {

// The tests start from a freshly built database of one section with four listed archives, change
// files, lists or configuration on disk, run the update and compare its complete output and the
// stored records. An archive here is a text file that already holds its own listing, so rewriting
// the file changes both its size and its members.
class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    area1_ = c_.root() + "/area1";
    c_.write_config({"area1"});
    for (const char* name : {"A", "B", "C", "D"}) {
      // COMMON.DOC is in all four archives, while the other member is named after its archive, as
      // A.TXT in A.ZIP.
      c_.write(std::string("area1/") + name + ".ZIP",
               listing_line(100, "12-31-94", "13:45", std::string(name) + ".TXT") + "\n" +
                   listing_line(7, "01-05-95", "08:00", "COMMON.DOC") + "\n");
      // The time is set after the write, since writing the file again would replace it.
      c_.touch(std::string("area1/") + name + ".ZIP", "199502030405.06");
    }
    c_.write("area1/FILES.BBS", "A.ZIP  first\nB.ZIP  second\nC.ZIP  third\nD.ZIP  fourth\n");
    ASSERT_EQ(0, c_.run({"build", "database", "main", "/Quiet"}).exit_code);
  }

  // The count is of live records, not of all records in the file: with four archives built and
  // B.ZIP since marked deleted, the next update reports 3. A run that adds a section prints one
  // more line in the middle of this text, so such a test spells the text out.
  std::string opening(int archives) const {
    return banner() + "Updating existing Database '" + c_.root() +
           "/db/MAIN'\n"
           "Loaded " +
           std::to_string(archives) +
           " archive definitions from Database 'MAIN'\n"
           "Loading Contents Database 'MAIN' into memory.  Please wait.\n"
           "Checking for obsolete entries in database\n";
  }
  // Expected where the archive's file is gone. An archive whose file remains but whose list entry
  // is gone gets a different message.
  std::string deleting(const std::string& name) const {
    return "File '" + area1_ + "/" + name +
           "' is not accessible or no longer exists on disk.  Deleting from database.\n";
  }
  std::string scanning(const std::string& section) const {
    return "Updating file section '" + c_.root() + "/" + section + "' to database\n";
  }

  Collection c_;
  std::string area1_;
};

TEST_F(UpdateTest, AnUnchangedCollectionLeavesTheFilesByteForByte) {
  std::string before = c_.database_bytes();
  RunResult r = c_.run({"update", "database", "main"});
  EXPECT_EQ(opening(4) + scanning("area1") + summary_lines({.listed = 4}), r.output);
  EXPECT_EQ(0, r.exit_code);
  EXPECT_EQ(before, c_.database_bytes());
}

// A vanished file, a replaced file and an entry taken out of FILES.BBS: the
// first two are dropped, the replaced one is listed anew, and the database
// then holds what a BUILD would.
TEST_F(UpdateTest, DropsVanishedUnlistedAndChangedArchives) {
  c_.remove("area1/B.ZIP");
  c_.remove("area1/C.ZIP");
  // D is no longer listed but its file is still there; A was replaced by
  // another file of the same name.
  c_.write("area1/FILES.BBS", "A.ZIP  first\nB.ZIP  second\nC.ZIP  third\n");
  // One listing line takes the place of two, so the size no longer matches the record made by the
  // build.
  c_.write("area1/A.ZIP", listing_line(5, "01-01-99", "10:00", "OTHER.TXT") + "\n");
  DatabaseFiles before = c_.database();

  RunResult r = c_.run({"update", "database", "main", "/Debug=1"});
  // Cuts off what Debug prints ahead of the update. If the text is absent, substr throws and the
  // test fails.
  std::string trace = r.output.substr(r.output.find("Updating existing"));
  // The order matters: every record is checked for its file first, then changed and unlisted
  // archives are reported, and the section is scanned last. B and C are still listed, so they show
  // up twice, once as deleted records and once as missing files. That gives removed = 3 (B, C and
  // D), file_missing = 2 and reindexed = 1 (A).
  EXPECT_EQ("Updating existing Database '" + c_.root() +
                "/db/MAIN'\n"
                "Loaded 4 archive definitions from Database 'MAIN'\n"
                "Loading Contents Database 'MAIN' into memory.  Please wait.\n"
                "Checking for obsolete entries in database\n"
                "Checking '" +
                area1_ +
                "/A.ZIP'\n"
                "Checking '" +
                area1_ + "/B.ZIP'\n" + deleting("B.ZIP") + "Checking '" + area1_ + "/C.ZIP'\n" +
                deleting("C.ZIP") + "Checking '" + area1_ + "/D.ZIP'\n" + "Re-indexing file " +
                area1_ + "/A.ZIP: changed since it was indexed\n" + "Removing file " + area1_ +
                "/D.ZIP from database: no longer listed in '" + area1_ + "/FILES.BBS'\n" +
                scanning("area1") +
                "\nExpanding archive command 'cat %a'\n\n"
                "File '" +
                area1_ +
                "/B.ZIP' does not exist or is not accessible\n"
                "File '" +
                area1_ + "/C.ZIP' does not exist or is not accessible\n" +
                summary_lines(
                    {.listed = 3, .reindexed = 1, .removed = 3, .file_missing = 2, .members = 1}),
            trace);
  EXPECT_EQ(0, r.exit_code);

  DatabaseFiles after = c_.database();
  // Deleted records keep their places and the new A.ZIP is appended, so the four old ones are
  // followed by one live record at index 4.
  ASSERT_EQ(5u, after.archives.size());
  for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(after.archives[i].deleted()) << i;
  EXPECT_FALSE(after.archives[4].deleted());
  EXPECT_EQ("A.ZIP", after.archives[4].name_text());
  EXPECT_EQ(1, after.archives[4].member_count);

  // Display skips the four deleted records. The banner goes to the error stream, which leaves the
  // listing alone on standard output.
  r = c_.run({"display", "database", "main", "/Quiet"});
  EXPECT_EQ(banner(), r.errors);
  EXPECT_EQ("\nArchive: A.ZIP        | " + str_printf("%7d", after.archives[4].size) + " | " +
                format_date_time(after.archives[4].date_time()).c_str() +
                "\n"
                "         OTHER.TXT    |       5 | 01/01/1999 10:00:00\n",
            r.output);
}

TEST_F(UpdateTest, ReappearingAndTwiceListedArchivesAreAddedAsNewRecords) {
  c_.remove("area1/B.ZIP");
  // This first update marks B's record deleted, so the file written next has no live record to
  // match.
  ASSERT_EQ(0, c_.run({"update", "database", "main", "/Quiet"}).exit_code);
  c_.write("area1/B.ZIP", listing_line(9, "03-03-96", "09:09", "NEW.TXT") + "\n");
  c_.write("area1/E.ZIP", listing_line(9, "03-03-96", "09:09", "E.TXT") + "\n");
  c_.write("area1/FILES.BBS",
           "A.ZIP  first\nB.ZIP  back\nC.ZIP  third\nD.ZIP  fourth\nE.ZIP  new\nE.ZIP  again\n");
  // Logging is turned on after the first update, so the log covers the second run alone.
  c_.write("Dupsift.cfg", c_.read("Dupsift.cfg") + "Log\nLogFile run.log\n");

  RunResult r = c_.run({"update", "database", "main"});
  EXPECT_EQ(opening(3) + scanning("area1") + summary_lines({.listed = 6, .added = 3, .members = 3}),
            r.output);
  DatabaseFiles files = c_.database();
  // Four old records plus B, E and E again make seven. The deleted B at index 1 is not revived,
  // and the repeated list line gives E a second record.
  ASSERT_EQ(7u, files.archives.size());
  EXPECT_TRUE(files.archives[1].deleted());
  EXPECT_EQ("B.ZIP", files.archives[4].name_text());
  EXPECT_FALSE(files.archives[4].deleted());
  EXPECT_EQ("E.ZIP", files.archives[5].name_text());
  EXPECT_EQ("E.ZIP", files.archives[6].name_text());
  // Each added archive has its level-3 line in the log.
  std::string log = c_.read("run.log");
  std::string added = "Dupsift Adding file '" + area1_ + "/E.ZIP' to database\n";
  size_t first = log.find(added);
  ASSERT_NE(std::string::npos, first);
  // Steps back to the start of the log line, where the level mark stands. On the very first line
  // rfind gives npos, and adding 1 wraps it to 0.
  EXPECT_EQ('+', log[log.rfind('\n', first) + 1]);
  EXPECT_NE(std::string::npos, log.find(added, first + 1));
  EXPECT_NE(std::string::npos,
            log.find("Dupsift Adding file '" + area1_ + "/B.ZIP' to database\n"));
}

TEST_F(UpdateTest, NewSectionsAreAddedAndRemovedSectionsStillChecked) {
  c_.write("area2/FILES.BBS", "X.ZIP  in the new section\n");
  c_.write("area2/X.ZIP", listing_line(1, "01-01-90", "01:01", "X.TXT") + "\n");
  c_.write_config({"area1", "area2"});
  RunResult r = c_.run({"update", "database", "main"});
  EXPECT_EQ(banner() + "Updating existing Database '" + c_.root() +
                "/db/MAIN'\n"
                "Loaded 4 archive definitions from Database 'MAIN'\n"
                "Adding newly configured section '" +
                c_.root() +
                "/area2'\n"
                "Loading Contents Database 'MAIN' into memory.  Please wait.\n"
                "Checking for obsolete entries in database\n" +
                scanning("area1") + scanning("area2") +
                summary_lines({.listed = 5, .added = 1, .members = 1}),
            r.output);
  DatabaseFiles files = c_.database();
  ASSERT_EQ(2u, files.directories.size());
  EXPECT_EQ(164, files.directories[1].record_position);
  ASSERT_EQ(5u, files.archives.size());
  // An archive points to its section by the position of the directory record, so this must equal
  // the record_position checked above.
  EXPECT_EQ(164, files.archives[4].directory_position);

  // area1 leaves the configuration: its archives are still checked.
  c_.write_config({"area2"});
  c_.remove("area1/D.ZIP");
  r = c_.run({"update", "database", "main"});
  // All five records are checked but area2 alone is scanned, hence listed = 1. A, B and C stay in
  // the database although their section is no longer configured.
  EXPECT_EQ(opening(5) + deleting("D.ZIP") + scanning("area2") +
                summary_lines({.listed = 1, .removed = 1}),
            r.output);
  EXPECT_TRUE(c_.database().archives[3].deleted());
}

TEST_F(UpdateTest, AnArchiveWithoutItsSectionStopsTheUpdate) {
  DatabaseFiles files = c_.database();
  // No directory record is at this position, so B.ZIP cannot be traced to a section.
  files.archives[1].directory_position = 999;
  write_database(c_.root() + "/db", "main", files);
  // A comes before B in the database, so its deletion is handled before the update stops at B.
  c_.remove("area1/A.ZIP");
  RunResult r = c_.run({"update", "database", "main"});
  EXPECT_EQ(opening(4) + deleting("A.ZIP") +
                "Database out-of-sync.  Could not find directory entry for 'B.ZIP'\n",
            r.output);
  EXPECT_EQ(3, r.exit_code);
  // The deletion made before the stop is kept on disk, even though the run ends with an error and
  // neither scans nor prints a summary.
  EXPECT_TRUE(c_.database().archives[0].deleted());
}

}  // namespace
}  // namespace dupsift::testing
