// UPDATE DATABASE and DISPLAY DATABASE end to end.
#include <gtest/gtest.h>

#include "support/collection.h"

namespace dupsift::testing {
namespace {

class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    area1_ = c_.root() + "/area1";
    c_.write_config({"area1"});
    for (const char* name : {"A", "B", "C", "D"}) {
      c_.write(std::string("area1/") + name + ".ZIP",
               listing_line(100, "12-31-94", "13:45", std::string(name) + ".TXT") + "\n" +
                   listing_line(7, "01-05-95", "08:00", "COMMON.DOC") + "\n");
      c_.touch(std::string("area1/") + name + ".ZIP", "199502030405.06");
    }
    c_.write("area1/FILES.BBS", "A.ZIP  first\nB.ZIP  second\nC.ZIP  third\nD.ZIP  fourth\n");
    ASSERT_EQ(0, c_.run({"build", "database", "main", "/Quiet"}).exit_code);
  }

  std::string opening(int archives) const {
    return banner() + "Updating existing Database '" + c_.root() +
           "/db\\MAIN'\n"
           "Loaded " +
           std::to_string(archives) +
           " archive definitions from Database 'MAIN'\n"
           "Loading Contents Database 'MAIN' into memory.  Please wait.\n"
           "Checking for obsolete entries in database\n";
  }
  std::string deleting(const std::string& name) const {
    return "File '" + area1_ + "\\" + name +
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
  EXPECT_EQ(opening(4) + scanning("area1"), r.output);
  EXPECT_EQ(0, r.exit_code);
  EXPECT_EQ(before, c_.database_bytes());
}

TEST_F(UpdateTest, DropsVanishedArchivesAndKeepsWhatStillExists) {
  c_.remove("area1/B.ZIP");
  c_.remove("area1/C.ZIP");
  // D is no longer listed but its file is still there; A was replaced by
  // another file of the same name.
  c_.write("area1/FILES.BBS", "A.ZIP  first\nB.ZIP  second\nC.ZIP  third\n");
  c_.write("area1/A.ZIP", listing_line(5, "01-01-99", "10:00", "OTHER.TXT") + "\n");
  DatabaseFiles before = c_.database();

  RunResult r = c_.run({"update", "database", "main", "/Debug=1"});
  std::string trace = r.output.substr(r.output.find("Updating existing"));
  EXPECT_EQ("Updating existing Database '" + c_.root() +
                "/db\\MAIN'\n"
                "Loaded 4 archive definitions from Database 'MAIN'\n"
                "Loading Contents Database 'MAIN' into memory.  Please wait.\n"
                "Checking for obsolete entries in database\n"
                "Checking '" +
                area1_ +
                "\\A.ZIP'\n"
                "Checking '" +
                area1_ + "\\B.ZIP'\n" + deleting("B.ZIP") + "Checking '" + area1_ + "\\C.ZIP'\n" +
                deleting("C.ZIP") + "Checking '" + area1_ + "\\D.ZIP'\n" + scanning("area1") +
                "File '" + area1_ +
                "\\B.ZIP' does not exist or is not accessible\n"
                "File '" +
                area1_ + "\\C.ZIP' does not exist or is not accessible\n",
            trace);
  EXPECT_EQ(0, r.exit_code);

  DatabaseFiles after = c_.database();
  ASSERT_EQ(4u, after.archives.size());
  EXPECT_EQ(before.archives[0], after.archives[0]);  // A keeps its old record
  EXPECT_TRUE(after.archives[1].deleted());
  EXPECT_TRUE(after.archives[2].deleted());
  EXPECT_FALSE(after.archives[3].deleted());
  EXPECT_EQ(before.contents, after.contents);

  r = c_.run({"display", "database", "main", "/Quiet"});
  EXPECT_EQ(banner(), r.errors);
  EXPECT_EQ(
      "\nArchive: A.ZIP        |      71 | 02/03/1995 04:05:06\n"
      "         A.TXT        |     100 | 12/31/1994 13:45:00\n"
      "         COMMON.DOC   |       7 | 01/05/1995 08:00:00\n"
      "\nArchive: D.ZIP        |      71 | 02/03/1995 04:05:06\n"
      "         D.TXT        |     100 | 12/31/1994 13:45:00\n"
      "         COMMON.DOC   |       7 | 01/05/1995 08:00:00\n",
      r.output);
}

TEST_F(UpdateTest, ReappearingAndTwiceListedArchivesAreAddedAsNewRecords) {
  c_.remove("area1/B.ZIP");
  ASSERT_EQ(0, c_.run({"update", "database", "main", "/Quiet"}).exit_code);
  c_.write("area1/B.ZIP", listing_line(9, "03-03-96", "09:09", "NEW.TXT") + "\n");
  c_.write("area1/E.ZIP", listing_line(9, "03-03-96", "09:09", "E.TXT") + "\n");
  c_.write("area1/FILES.BBS",
           "A.ZIP  first\nB.ZIP  back\nC.ZIP  third\nD.ZIP  fourth\nE.ZIP  new\nE.ZIP  again\n");
  c_.write("Dupsift.cfg", c_.read("Dupsift.cfg") + "Log\nLogFile run.log\n");

  RunResult r = c_.run({"update", "database", "main"});
  EXPECT_EQ(opening(3) + scanning("area1"), r.output);
  DatabaseFiles files = c_.database();
  ASSERT_EQ(7u, files.archives.size());
  EXPECT_TRUE(files.archives[1].deleted());
  EXPECT_EQ("B.ZIP", files.archives[4].name_text());
  EXPECT_FALSE(files.archives[4].deleted());
  EXPECT_EQ("E.ZIP", files.archives[5].name_text());
  EXPECT_EQ("E.ZIP", files.archives[6].name_text());
  // Each added archive has its level-3 line in the log.
  std::string log = c_.read("run.log");
  std::string added = "Dupsift Adding file '" + area1_ + "\\E.ZIP' to database\n";
  size_t first = log.find(added);
  ASSERT_NE(std::string::npos, first);
  EXPECT_EQ('+', log[log.rfind('\n', first) + 1]);
  EXPECT_NE(std::string::npos, log.find(added, first + 1));
  EXPECT_NE(std::string::npos,
            log.find("Dupsift Adding file '" + area1_ + "\\B.ZIP' to database\n"));
}

TEST_F(UpdateTest, NewSectionsAreAddedAndRemovedSectionsStillChecked) {
  c_.write("area2/FILES.BBS", "X.ZIP  in the new section\n");
  c_.write("area2/X.ZIP", listing_line(1, "01-01-90", "01:01", "X.TXT") + "\n");
  c_.write_config({"area1", "area2"});
  RunResult r = c_.run({"update", "database", "main"});
  EXPECT_EQ(banner() + "Updating existing Database '" + c_.root() +
                "/db\\MAIN'\n"
                "Loaded 4 archive definitions from Database 'MAIN'\n"
                "Adding newly configured section '" +
                c_.root() +
                "/area2'\n"
                "Loading Contents Database 'MAIN' into memory.  Please wait.\n"
                "Checking for obsolete entries in database\n" +
                scanning("area1") + scanning("area2"),
            r.output);
  DatabaseFiles files = c_.database();
  ASSERT_EQ(2u, files.directories.size());
  EXPECT_EQ(164, files.directories[1].record_position);
  ASSERT_EQ(5u, files.archives.size());
  EXPECT_EQ(164, files.archives[4].directory_position);

  // area1 leaves the configuration: its archives are still checked.
  c_.write_config({"area2"});
  c_.remove("area1/D.ZIP");
  r = c_.run({"update", "database", "main"});
  EXPECT_EQ(opening(5) + deleting("D.ZIP") + scanning("area2"), r.output);
  EXPECT_TRUE(c_.database().archives[3].deleted());
}

TEST_F(UpdateTest, AnArchiveWithoutItsSectionStopsTheUpdate) {
  DatabaseFiles files = c_.database();
  files.archives[1].directory_position = 999;
  write_database(c_.root() + "/db", "main", files);
  c_.remove("area1/A.ZIP");
  RunResult r = c_.run({"update", "database", "main"});
  EXPECT_EQ(opening(4) + deleting("A.ZIP") +
                "Database out-of-sync.  Could not find directory entry for 'B.ZIP'\n",
            r.output);
  EXPECT_EQ(3, r.exit_code);
  EXPECT_TRUE(c_.database().archives[0].deleted());
}

}  // namespace
}  // namespace dupsift::testing
