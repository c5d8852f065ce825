// Files that BUILD or UPDATE could not index are remembered in NAME.unr, and
// UPDATE passes over them while they are unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "db/records.h"
#include "support/collection.h"

namespace dupsift::testing {
namespace {

class UnreadableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    area_ = c_.root() + "/area";
    c_.write_config(
        {"area"}, "ArchiveExtension ARJ\nArchiveList \"failarc %a\"\nArchiveListFormat \"" +
                      std::string(kCatFormat) + "\"\nArchiveExtension ARC\nArchiveList builtin\n");
    // Every run of the failing archiver leaves a line, so that a test sees
    // whether it was run at all.
    c_.write_program("failarc", "#!/bin/sh\necho \"$1\" >> " + c_.root() + "/ran\nexit 2\n");
    c_.write("area/A.ZIP", listing_line(100, "12-31-94", "13:45", "A.TXT") + "\n");
    c_.write("area/EMPTY.ZIP", "no listing line\n");
    c_.write("area/BAD.ARJ", "x\n");
    c_.write("area/TEXT.ARC", "just text\n");
    c_.write("area/AVERYLONGARCHIVENAME1.ZIP", "x\n");
    for (const char* name :
         {"A.ZIP", "EMPTY.ZIP", "BAD.ARJ", "TEXT.ARC", "AVERYLONGARCHIVENAME1.ZIP"}) {
      c_.touch(std::string("area/") + name, "199502030405.06");
    }
    c_.write("area/FILES.BBS",
             "A.ZIP  good\nEMPTY.ZIP  no members\nBAD.ARJ  archiver fails\nTEXT.ARC  no "
             "archive\nAVERYLONGARCHIVENAME1.ZIP  long name\n");
  }

  std::string database_bytes() const { return c_.database_bytes() + "|" + c_.read("db/main.unr"); }
  std::string ran() { return c_.dir().exists("ran") ? c_.read("ran") : ""; }

  std::string faults() const {
    return "No valid files found in archive '" + area_ +
           "/EMPTY.ZIP'.  Archive is either corrupt, or internal files have invalid dates.\n"
           "Error executing 'failarc " +
           area_ + "/BAD.ARJ'.  Exit status = 2\nArchive '" + area_ +
           "/BAD.ARJ' may be corrupted\nFile '" + area_ +
           "/TEXT.ARC' is not in a format Dupsift reads\n"
           "File name 'AVERYLONGARCHIVENAME1.ZIP' is longer than 20 characters -- skipping.\n";
  }

  Collection c_;
  std::string area_;
};

TEST_F(UnreadableTest, UpdateListsNothingAgainWhileTheFilesAreUnchanged) {
  RunResult r = c_.run({"build", "database", "main", "/Quiet"});
  EXPECT_EQ(banner() + faults(), r.output);
  EXPECT_EQ(0, r.exit_code);
  // One record for each file that could not be indexed, and the summary
  // counts each cause apart.
  EXPECT_EQ(4 * kUnreadableRecordSize, c_.read("db/main.unr").size());
  EXPECT_EQ(area_ + "/BAD.ARJ\n", ran());
  std::string built = database_bytes();

  // The failures of the BUILD count as the last run's: no UPDATE lists them
  // again, prints anything under /Quiet or changes a byte.
  for (int run = 0; run < 2; ++run) {
    r = c_.run({"update", "database", "main", "/Quiet"});
    EXPECT_EQ(banner(), r.output) << run;
    EXPECT_EQ(0, r.exit_code) << run;
    EXPECT_EQ(built, database_bytes()) << run;
    EXPECT_EQ(area_ + "/BAD.ARJ\n", ran()) << run;
  }

  r = c_.run({"update", "database", "main"});
  EXPECT_NE(std::string::npos,
            r.output.find("Archives not added: 0 (file missing: 0, not in a format Dupsift reads: "
                          "0, may be corrupted: 0, archiver failed: 0, no valid members: 0, name "
                          "too long: 0)\n"
                          "Unreadable archives unchanged since the last run: 4 (not listed again; "
                          "/Debug names them)\n"))
      << r.output;
  r = c_.run({"update", "database", "main", "/Quiet", "/Debug=1"});
  for (const char* name : {"EMPTY.ZIP", "BAD.ARJ", "TEXT.ARC", "AVERYLONGARCHIVENAME1.ZIP"}) {
    EXPECT_NE(std::string::npos,
              r.output.find("Not listed again, unreadable and unchanged since the last run: '" +
                            area_ + "/" + name + "'\n"))
        << name << r.output;
  }
  EXPECT_EQ(built, database_bytes());
}

TEST_F(UnreadableTest, AChangedDateOrSizeHasTheFileTriedAgain) {
  ASSERT_EQ(0, c_.run({"build", "database", "main", "/Quiet"}).exit_code);
  std::string built = database_bytes();

  // A new date: tried again, failing as before, and remembered with it.
  c_.touch("area/BAD.ARJ", "199603040506.08");
  RunResult r = c_.run({"update", "database", "main", "/Quiet"});
  EXPECT_EQ(banner() + "Error executing 'failarc " + area_ +
                "/BAD.ARJ'.  Exit status = 2\nArchive '" + area_ + "/BAD.ARJ' may be corrupted\n",
            r.output);
  EXPECT_EQ(area_ + "/BAD.ARJ\n" + area_ + "/BAD.ARJ\n", ran());
  EXPECT_NE(built, database_bytes());
  std::string remembered = database_bytes();
  r = c_.run({"update", "database", "main", "/Quiet"});
  EXPECT_EQ(banner(), r.output);
  EXPECT_EQ(remembered, database_bytes());

  // A file that now reads is indexed and forgotten as unreadable; the
  // others stay remembered.
  c_.write("area/EMPTY.ZIP", listing_line(5, "01-01-99", "10:00", "NOW.TXT") + "\n");
  r = c_.run({"update", "database", "main", "/Quiet"});
  EXPECT_EQ(banner(), r.output);
  EXPECT_EQ(3 * kUnreadableRecordSize, c_.read("db/main.unr").size());
  EXPECT_EQ(2u, c_.database().archives.size());

  // BUILD tries every one again.
  r = c_.run({"build", "database", "main", "/Quiet"});
  std::string runs = ran();
  EXPECT_EQ(3, std::count(runs.begin(), runs.end(), '\n'));
  EXPECT_EQ(3 * kUnreadableRecordSize, c_.read("db/main.unr").size());
}

// A list that cannot be read keeps what was remembered of its section; a
// file taken out of the list is forgotten.
TEST_F(UnreadableTest, TheRecordsFollowTheList) {
  ASSERT_EQ(0, c_.run({"build", "database", "main", "/Quiet"}).exit_code);
  std::string built = c_.read("db/main.unr");
  std::string list = c_.read("area/FILES.BBS");
  c_.remove("area/FILES.BBS");
  RunResult r = c_.run({"update", "database", "main", "/Quiet"});
  EXPECT_EQ(built, c_.read("db/main.unr"));
  c_.write("area/FILES.BBS", "A.ZIP  good\nTEXT.ARC  no archive\n");
  r = c_.run({"update", "database", "main", "/Quiet"});
  EXPECT_EQ(banner(), r.output);
  EXPECT_EQ(1 * kUnreadableRecordSize, c_.read("db/main.unr").size());
  EXPECT_EQ(area_ + "/BAD.ARJ\n", ran());
}

}  // namespace
}  // namespace dupsift::testing
