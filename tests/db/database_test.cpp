/*
 * Runs the database on files in a temporary directory and compares the exact messages and the
 * bytes left on disk. An append gives the caller's record its positions at once but stays in
 * memory; a later write sends the members and then the records to their files, and an in-place
 * open loads them back into lists. Positions are byte offsets, with records of 164 bytes in the
 * directory file, 52 in the archive file and 41 in the contents file. The lock on the archive file
 * keeps a second run out until close.
 */
#include "db/database.h"

#include <gtest/gtest.h>

#include "config/settings.h"
#include "platform/platform.h"
#include "support/database_fixture.h"
#include "support/fault_env.h"
#include "support/test_env.h"

namespace dupsift {
namespace {

using testing::DatabaseTest;

class OpenDatabaseTest : public DatabaseTest {};

TEST_F(OpenDatabaseTest, BuildCreatesThreeEmptyFilesFromTheConfiguredNameInAnyCase) {
  const char* names[] = {"MyFiles", "myfiles", "MYFILES"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    // Each spelling starts with a new Database and without the files of the previous pass; if they
    // were still there, the message would be the one for overwriting. The result of the removal is
    // ignored because the first pass has nothing to remove.
    database_ = std::make_unique<Database>(test_env());
    for (const char* extension : {"dir", "arc", "con"}) {
      (void)test_env().remove_file(dir_.path() + "/db/myfiles." + extension);
    }
    bool opened = false;
    std::string out = output_of([&] { opened = open_database(name, true); });
    EXPECT_TRUE(opened);
    EXPECT_EQ("Building new Database '" + shown_database() + "'\n", out);
    EXPECT_EQ(stored_path("dir"), database().directory_file_path());
    EXPECT_EQ(stored_path("arc"), database().archive_file_path());
    EXPECT_EQ(stored_path("con"), database().contents_file_path());
    // The name comes from the configured definition, not from the spelling passed to
    // open_database, so MYFILES still gives MyFiles.
    EXPECT_EQ(definition().name, database().definition().name);
    for (const char* extension : {"dir", "arc", "con"}) {
      EXPECT_TRUE(dir_.exists(disk_file(extension))) << extension;
      EXPECT_EQ("", bytes_of(extension)) << extension;
    }
    close_database();
  }
}

TEST_F(OpenDatabaseTest, BuildOverAnExistingDatabaseEmptiesIt) {
  build({{archive("FOO.ZIP", 100, 0), {member("A.TXT", 1)}}});
  bool opened = false;
  std::string out = output_of([&] { opened = open_database("myfiles", true); });
  EXPECT_TRUE(opened);
  EXPECT_EQ("Overwriting existing Database '" + shown_database() + "'\n", out);
  EXPECT_TRUE(database().archive_list().empty());
  // A build writes no directory records by itself, although sections are configured; the file
  // stays empty until write_directory_records is called.
  EXPECT_TRUE(database().directory_list().empty());
  for (const char* extension : {"dir", "arc", "con"}) EXPECT_EQ("", bytes_of(extension));
}

TEST_F(OpenDatabaseTest, UnknownNamesFindNoDefinition) {
  struct Case {
    std::string name;
  };
  // Only a whole name matches: neither a beginning of the configured name, nor a repetition of it,
  // nor an empty name finds the definition. The open below asks for a new database, so a wrong
  // match would leave files behind, which the check after the loop would see.
  const Case cases[] = {{"Other"}, {"MyFile"}, {"MyFilesMyFilesMyFiles"}, {""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DatabaseDefinition* found = nullptr;
    EXPECT_FALSE(find_database_definition(configuration(), c.name, &found));
    bool opened = true;
    std::string out = output_of([&] { opened = open_database(c.name, true); });
    EXPECT_FALSE(opened);
    EXPECT_EQ("Could not find Database Definition for '" + c.name + "'\n", out);
  }
  EXPECT_FALSE(dir_.exists(disk_file("arc")));
}

TEST_F(OpenDatabaseTest, InPlaceOpenOfAMissingDatabaseOpensNothing) {
  // Starts as the opposite of the expected result, here and in the tests below, so that the check
  // fails if the call never sets it.
  bool opened = true;
  // The action word has no part in this message: a missing database is reported with the same text
  // whether it was to be analyzed or updated.
  std::string out = output_of([&] { opened = open_database("MyFiles", false, "Analyzing"); });
  EXPECT_FALSE(opened);
  EXPECT_EQ("Database '" + shown_database() + "' does not exist.  Cannot update.\n", out);
  EXPECT_TRUE(database().directory_list().empty());
  for (const char* extension : {"dir", "arc", "con"})
    EXPECT_FALSE(dir_.exists(disk_file(extension)));
}

TEST_F(OpenDatabaseTest, InPlaceOpenNamesTheFirstFileThatIsMissing) {
  struct Case {
    std::string missing;
    std::string message;
  };
  const Case cases[] = {
      {"dir", "Could not open Directory Database File '" + shown_path("dir") + "'"},
      {"con", "Could not open Archive Contents Database File '" + shown_path("con") + "'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.missing);
    // Building again puts back the file removed in the previous pass, so just one is missing at a
    // time.
    build({});
    ASSERT_TRUE(test_env().remove_file(dir_.path() + "/" + disk_file(c.missing)));
    bool opened = true;
    std::string out = output_of([&] { opened = open_database("MyFiles", false); });
    EXPECT_FALSE(opened);
    EXPECT_EQ("Updating existing Database '" + shown_database() + "'\n" + c.message + "\n", out);
    // A failed open must not create the missing file, or the next open would take an empty file
    // for a good one.
    EXPECT_FALSE(dir_.exists(disk_file(c.missing)));
  }
}

TEST_F(OpenDatabaseTest, InPlaceOpenReportsTheActionAndLoadsTheLists) {
  build({{archive("FOO.ZIP", 100, 164), {member("A.TXT", 1), member("B.TXT", 2)}}});
  bool opened = false;
  std::string out = output_of([&] { opened = open_database("MYFILES", false, "Displaying"); });
  EXPECT_TRUE(opened);
  EXPECT_EQ("Displaying existing Database '" + shown_database() +
                "'\n"
                "Loaded 1 archive definitions from Database 'MyFiles'\n"
                "Loading Contents Database 'MyFiles' into memory.  Please wait.\n",
            out);
  ASSERT_EQ(1u, database().archive_list().size());
  // Both configured sections are in the list, although the single archive belongs to the second
  // one only (position 164).
  EXPECT_EQ(2u, database().directory_list().size());
  const ArchiveListEntry& entry = database().archive_list()[0];
  // The members come in with the open itself; no further call is needed before they can be
  // compared.
  EXPECT_TRUE(entry.members_loaded);
  EXPECT_EQ((std::vector<ContentsRecord>{member("A.TXT", 1), member("B.TXT", 2)}), entry.members);
}

TEST_F(OpenDatabaseTest, FindsTheDatabaseDirectoryWhateverItsCaseOnDisk) {
  // Configured as <temp>/DB with name MyFiles, on disk as <temp>/db/myfiles.*;
  // a directory whose case differs from the lower-cased path is found too.
  definition().directory = dir_.path() + "/Other";
  ASSERT_TRUE(test_env().make_directory(dir_.path() + "/OTHER"));
  std::string out = output_of([&] { ASSERT_TRUE(open_database("MyFiles", true)); });
  // Messages show the directory in its case on disk.
  EXPECT_EQ("Building new Database '" + dir_.path() + "/OTHER/MyFiles'\n", out);
  // The stored path keeps the lower-cased directory and a backslash before the file name. It is
  // matched to the names on disk when a file is opened, which is why the file turns up under OTHER
  // and no second directory is needed.
  EXPECT_EQ(dir_.path() + "/other\\myfiles.arc", database().archive_file_path());
  close_database();
  EXPECT_TRUE(dir_.exists("OTHER/myfiles.arc"));
  bool reopened = false;
  // The in-place open has to resolve the directory in the same way as the build did, or it would
  // report the database as missing.
  output_of([&] { reopened = open_database("MyFiles", false); });
  EXPECT_TRUE(reopened);
}

class DatabaseLockTest : public DatabaseTest {};

TEST_F(DatabaseLockTest, ASecondRunCannotOpenOrEmptyAHeldDatabase) {
  build({{archive("FOO.ZIP", 100, 0), {member("A.TXT", 1)}}});
  // The bytes before the attempts. The build is the dangerous one: it empties the files, so it
  // must get the lock before it touches any of the three.
  std::string arc = bytes_of("arc"), con = bytes_of("con"), dir = bytes_of("dir");
  // Another run holds the database: a separate open file with the lock.
  auto other =
      test_env().open_file(dir_.path() + "/" + disk_file("arc"), platform::OpenMode::kReadWrite);
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->try_lock_exclusive());

  const std::string in_use =
      "Database '" + shown_database() + "' is in use by another run of Dupsift\n";
  struct Case {
    bool create;
    std::string first_line;
  };
  // The opening line is printed before the lock is tried, so it appears in front of the refusal in
  // both modes.
  const Case cases[] = {
      {true, "Overwriting existing Database '" + shown_database() + "'\n"},
      {false, "Updating existing Database '" + shown_database() + "'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.create);
    bool opened = true;
    std::string out = output_of([&] { opened = open_database("MyFiles", c.create); });
    EXPECT_FALSE(opened);
    EXPECT_EQ(c.first_line + in_use, out);
    EXPECT_EQ(arc, bytes_of("arc"));
    EXPECT_EQ(con, bytes_of("con"));
    EXPECT_EQ(dir, bytes_of("dir"));
  }

  // Closing the other file gives up its lock. The open that follows shows that the refused
  // attempts left nothing behind that would block a later one.
  other.reset();
  output_of([&] { ASSERT_TRUE(open_database("MyFiles", false)); });
}

TEST_F(DatabaseLockTest, TheLockIsHeldUntilTheDatabaseIsClosed) {
  build({});
  output_of([&] { ASSERT_TRUE(open_database("MyFiles", false)); });
  auto other =
      test_env().open_file(dir_.path() + "/" + disk_file("arc"), platform::OpenMode::kReadWrite);
  ASSERT_TRUE(other);
  // Another run may still open the archive file; what it cannot get is the lock. The same handle
  // succeeds after the close, so it is the close that frees it.
  EXPECT_FALSE(other->try_lock_exclusive());
  close_database();
  EXPECT_TRUE(other->try_lock_exclusive());
}

class DatabaseWriteTest : public DatabaseTest {
 protected:
  // Each test starts with a newly built, empty database that is already open, so the first archive
  // appended gets position 0 in both files.
  void SetUp() override {
    DatabaseTest::SetUp();
    output_of([&] { ASSERT_TRUE(open_database("MyFiles", true)); });
  }
};

TEST_F(DatabaseWriteTest, DirectoryRecordsHoldTheirOwnPositions) {
  definition().sections.push_back({"C:\\BBS\\AREA3\\FILES.BBS", std::string(90, 'd'), 0});
  // The section was added to the definition after SetUp had opened the database, so it is opened
  // again to take the third section in.
  close_database();
  output_of([&] { ASSERT_TRUE(open_database("MyFiles", true)); });
  ASSERT_TRUE(database().write_directory_records());
  std::vector<int32_t> positions;
  for (const auto& section : database().sections()) positions.push_back(section.record_position);
  // Three records of 164 bytes, one behind the other: 0, 164 and 2 * 164 = 328.
  EXPECT_EQ((std::vector<int32_t>{0, 164, 328}), positions);
  // A directory longer than its field is cut to 79 characters.
  EXPECT_EQ(
      encoded(directory_record(dir_.path() + "/Area1/FILES.BBS", dir_.path() + "/Area1", 0)) +
          encoded(directory_record(dir_.path() + "/Area2/FILES.BBS", dir_.path() + "/Area2", 164)) +
          encoded(directory_record("C:\\BBS\\AREA3\\FILES.BBS", std::string(79, 'd'), 328)),
      bytes_of("dir"));
  // The last four bytes of a directory record are its own position, low byte first: 328 is 0x148,
  // stored as 48 01 00 00. As substr runs to the end of the file, this also shows that nothing
  // follows the third record.
  EXPECT_EQ(std::string("\x48\x01\x00\x00", 4), bytes_of("dir").substr(328 + 160));
}

TEST_F(DatabaseWriteTest, ArchivesAreAppendedMembersFirstAndFlushed) {
  ArchiveRecord first = archive("FOO.ZIP", 1000, 164);
  first.member_count = 2;
  std::vector<ContentsRecord> first_members = {member("A.TXT", 1), member("B.TXT", 2)};
  // The record is passed by pointer because the append fills in both of its positions. Its
  // member_count must be set beforehand and must not exceed the members given.
  ASSERT_TRUE(database().append_archive(&first, first_members));
  EXPECT_EQ(0, first.contents_position);
  EXPECT_EQ(0, first.record_position);

  ArchiveRecord second = archive("BAR.ARJ", 2000, 0);
  second.member_count = 1;
  ASSERT_TRUE(database().append_archive(&second, {member("C.EXE", 3)}));
  // The two members of FOO.ZIP take 2 * 41 = 82 bytes, so the next members start at 82, while the
  // next archive record starts at 52. The two files grow independently of each other.
  EXPECT_EQ(82, second.contents_position);
  EXPECT_EQ(52, second.record_position);

  // Seen on disk, once written, while the database is still open.
  ASSERT_TRUE(database().write_appends());
  EXPECT_EQ(encoded(first) + encoded(second), bytes_of("arc"));
  EXPECT_EQ(encoded(member("A.TXT", 1)) + encoded(member("B.TXT", 2)) + encoded(member("C.EXE", 3)),
            bytes_of("con"));
}

TEST_F(DatabaseWriteTest, AnArchiveGoesAfterWhatTheContentsFileHolds) {
  // A contents file of 410 bytes (ten members) gives the next run position 410.
  std::vector<ContentsRecord> ten(10, member("X.TXT", 1));
  ArchiveRecord first = archive("TEN.ZIP", 1, 0);
  first.member_count = 10;
  ASSERT_TRUE(database().append_archive(&first, ten));
  ArchiveRecord next = archive("NEXT.ZIP", 1, 0);
  next.member_count = 1;
  ASSERT_TRUE(database().append_archive(&next, {member("Y.TXT", 1)}));
  // Ten members of 41 bytes end at 410. They have not been written yet, so the position must count
  // what is gathered and not just the size of the file on disk.
  EXPECT_EQ(410, next.contents_position);
  EXPECT_EQ(52, next.record_position);
}

TEST_F(DatabaseWriteTest, AnArchiveIsAppendedOverAPieceOfARecordAtTheEnd) {
  // A write that failed on a full disk left part of a record behind, which
  // the first append of the next run finds.
  ArchiveRecord first = archive("FOO.ZIP", 1, 0), second = archive("BAR.ZIP", 2, 0);
  first.member_count = second.member_count = 1;
  first.record_position = 0;
  // Must come before the first append, since that is when the end of the file is looked up. The
  // file has 52 + 20 = 72 bytes, which round down to one whole record, so BAR.ZIP goes to 52 and
  // covers the 20 stray bytes.
  write_bytes("arc", encoded(first) + std::string(20, '\x5a'));
  ASSERT_TRUE(database().append_archive(&second, {member("B", 1)}));
  EXPECT_EQ(52, second.record_position);
  ASSERT_TRUE(database().write_appends());
  EXPECT_EQ(encoded(first) + encoded(second), bytes_of("arc"));
}

// Appends are gathered: nothing reaches the files until 64 archives are
// gathered, a stage asks, or anything else reads or writes the archive file.
TEST_F(DatabaseWriteTest, GatheredAppendsAreWrittenBeforeAnythingElseReachesTheFiles) {
  struct Case {
    const char* what;
    std::function<bool(Database&)> write;
  };
  const Case cases[] = {
      {"asked for", [](Database& db) { return db.write_appends(); }},
      {"a rewrite",
       [](Database& db) {
         // Equal to the record appended first, so rewriting it at position 0 changes nothing and
         // the bytes expected below hold for this case too.
         ArchiveRecord record = archive("FOO.ZIP", 1, 0);
         record.member_count = 1;
         return db.rewrite_archive_record(record);
       }},
      {"a read",
       [](Database& db) {
         ArchiveRecord read;
         // Position 52 is BAR.ZIP, which is still gathered at this point; unless the appends are
         // written first, the read would look past the end of an empty file.
         return db.read_archive_record(&read, 52);
       }},
      {"the close", [](Database& db) { return db.close(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    output_of([&] { ASSERT_TRUE(open_database("MyFiles", true)); });
    ArchiveRecord first = archive("FOO.ZIP", 1, 0), second = archive("BAR.ZIP", 2, 0);
    first.member_count = second.member_count = 1;
    ASSERT_TRUE(database().append_archive(&first, {member("A", 1)}));
    ASSERT_TRUE(database().append_archive(&second, {member("B", 2)}));
    // Both appends have succeeded and given out positions, yet the files are still empty. Code
    // that looks at the files directly has to call write_appends first.
    EXPECT_EQ("", bytes_of("arc"));
    EXPECT_EQ("", bytes_of("con"));
    EXPECT_TRUE(c.write(database()));
    EXPECT_EQ(encoded(first) + encoded(second), bytes_of("arc"));
    EXPECT_EQ(encoded(member("A", 1)) + encoded(member("B", 2)), bytes_of("con"));
  }

  output_of([&] { ASSERT_TRUE(open_database("MyFiles", true)); });
  std::string records;
  for (int i = 0; i < 64; ++i) {
    // Checked before each append, so the files are still empty with 63 archives gathered and it is
    // the 64th append that writes them.
    EXPECT_EQ("", bytes_of("arc")) << i;
    ArchiveRecord record = archive("A" + std::to_string(i) + ".ZIP", i, 0);
    record.member_count = 1;
    ASSERT_TRUE(database().append_archive(&record, {member("M", i)}));
    // Encoded after the append, because the bytes on disk contain the positions that the append
    // assigned.
    records += encoded(record);
  }
  EXPECT_EQ(records, bytes_of("arc"));
  EXPECT_EQ(64u * kContentsRecordSize, bytes_of("con").size());
}

// A write of gathered appends that fails at any step is reported, drops
// what was gathered, and the next append finds the files' ends anew: its
// record lies on the record grid and points at its own members.
TEST_F(DatabaseWriteTest, AFailedWriteOfGatheredAppendsIsReportedAndTheNextAppendGoesOn) {
  const std::string contents_failed = "Could not write to contents database '" + shown_path("con") +
                                      "'.  Database may have to be re-built.\n";
  const std::string archive_failed = "Could not write to archive database '" + shown_path("arc") +
                                     "'.  Database may have to be re-built.\n";
  // The members' write and flush, then the records' write and flush.
  const std::string messages[] = {contents_failed, contents_failed, archive_failed, archive_failed};
  for (int nth = 1; nth <= 4; ++nth) {
    SCOPED_TRACE(nth);
    // The Database is built on an environment that can make a chosen write fail. A flush counts as
    // a write here, which is why four steps are covered.
    testing::FaultEnv faults(test_env());
    database_ = std::make_unique<Database>(faults);
    output_of([&] { ASSERT_TRUE(open_database("MyFiles", true)); });
    ArchiveRecord first = archive("FOO.ZIP", 1, 0), second = archive("BAR.ZIP", 2, 0);
    first.member_count = second.member_count = 1;
    ASSERT_TRUE(database().append_archive(&first, {member("A", 1)}));
    ASSERT_TRUE(database().append_archive(&second, {member("B", 2)}));
    // Set after the open and the appends, so the count begins with the write of the gathered
    // members. The third failure, for example, is the write of the archive records and gives the
    // message about the archive file.
    faults.fail(testing::FaultEnv::kWrite, nth);
    bool written = true;
    EXPECT_EQ(messages[nth - 1], output_of([&] { written = database().write_appends(); }));
    EXPECT_FALSE(written);

    ArchiveRecord third = archive("BAZ.ZIP", 3, 0);
    third.member_count = 1;
    ASSERT_TRUE(database().append_archive(&third, {member("C", 3)}));
    EXPECT_TRUE(database().close());
    const std::string arc = bytes_of("arc"), con = bytes_of("con");
    EXPECT_EQ(0u, arc.size() % kArchiveRecordSize);
    // Both comparisons run from the position in the record to the end of the file. The third
    // archive must therefore be the last thing in each file, whatever the failed write left in
    // front of it.
    EXPECT_EQ(encoded(third), arc.substr(third.record_position));
    EXPECT_EQ(encoded(member("C", 3)), con.substr(third.contents_position));
    // The Database was made with faults, which ends with this pass, so another one takes its place
    // before that happens.
    database_ = std::make_unique<Database>(test_env());
  }
}

TEST_F(DatabaseWriteTest, AMemberCountBeyondTheMembersGivenWritesNothing) {
  ArchiveRecord record = archive("FOO.ZIP", 1, 0);
  // The count asks for three members but only one is given. The append refuses at once, with the
  // message for the contents file, instead of reading past the end of the vector or storing a
  // count that a later open would call damage.
  record.member_count = 3;
  bool appended = true;
  std::string out =
      output_of([&] { appended = database().append_archive(&record, {member("A.TXT", 1)}); });
  EXPECT_FALSE(appended);
  EXPECT_EQ("Could not write to contents database '" + shown_path("con") +
                "'.  Database may have to be re-built.\n",
            out);
  EXPECT_EQ("", bytes_of("arc"));
  EXPECT_EQ("", bytes_of("con"));
}

TEST_F(DatabaseWriteTest, RewriteReplacesOnlyTheRecordAtItsPosition) {
  ArchiveRecord first = archive("FOO.ZIP", 1, 0), second = archive("BAR.ZIP", 2, 0);
  first.member_count = second.member_count = 1;
  ASSERT_TRUE(database().append_archive(&first, {member("A", 1)}));
  ASSERT_TRUE(database().append_archive(&second, {member("B", 1)}));

  second.flags = kArchiveDeleted;
  second.year = 1990;
  // The record_position of 52, set by the append, decides where the rewrite goes. The whole record
  // is replaced and the file stays at 104 bytes, with FOO.ZIP untouched in front.
  ASSERT_TRUE(database().rewrite_archive_record(second));
  EXPECT_EQ(encoded(first) + encoded(second), bytes_of("arc"));

  // A deleted record is still read by its position.
  ArchiveRecord read;
  ASSERT_TRUE(database().read_archive_record(&read, 52));
  EXPECT_EQ(second, read);
  EXPECT_TRUE(read.deleted());
  ASSERT_TRUE(database().read_archive_record(&read, 0));
  EXPECT_EQ(first, read);
}

TEST_F(DatabaseWriteTest, PositionsOutsideTheArchiveFileAreRefused) {
  ArchiveRecord first = archive("FOO.ZIP", 1, 0);
  first.member_count = 1;
  ASSERT_TRUE(database().append_archive(&first, {member("A", 1)}));
  ASSERT_TRUE(database().write_appends());
  const std::string arc = bytes_of("arc");
  const std::string seek_message =
      "Could not seek in archive database '" + shown_path("arc") + "'\n";
  const std::string read_message = "Could not read record from archive database '" +
                                   shown_path("arc") + "'.  Database may have to be re-built.\n";

  struct Case {
    int64_t position;
    std::string rewrite_output, read_output;
  };
  // The file holds one record, bytes 0 to 51. Position 52 is the end, where a rewrite would
  // lengthen the file, and 30 would need bytes up to 82. A read reports these as a record it could
  // not read, but a negative position already fails as a seek.
  const Case cases[] = {
      {52, seek_message, read_message},
      {30, seek_message, read_message},  // would run past the end
      {100000, seek_message, read_message},
      {-52, seek_message, seek_message},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    ArchiveRecord moved = first;
    moved.record_position = static_cast<int32_t>(c.position);
    bool done = true;
    EXPECT_EQ(c.rewrite_output,
              output_of([&] { done = database().rewrite_archive_record(moved); }));
    EXPECT_FALSE(done);
    EXPECT_EQ(arc, bytes_of("arc"));
    ArchiveRecord read;
    EXPECT_EQ(c.read_output,
              output_of([&] { done = database().read_archive_record(&read, c.position); }));
    EXPECT_FALSE(done);
  }
}

TEST_F(DatabaseWriteTest, ARecordIsReadOnlyWhereItSaysItLies) {
  ArchiveRecord first = archive("FOO.ZIP", 1, 0), second = archive("BAR.ZIP", 2, 0);
  first.member_count = second.member_count = 1;
  ASSERT_TRUE(database().append_archive(&first, {member("A", 1)}));
  ASSERT_TRUE(database().append_archive(&second, {member("B", 1)}));
  // The records have to be on disk before the file is replaced below; if they were still gathered,
  // the next read would write them over the prepared bytes.
  ASSERT_TRUE(database().write_appends());
  // A record stores its own position. With 0 in the record at 52, a later rewrite of BAR.ZIP would
  // go over FOO.ZIP, so a read compares the stored position with the one asked for.
  ArchiveRecord misplaced = second;
  misplaced.record_position = 0;
  write_bytes("arc", encoded(first) + encoded(misplaced));
  const std::string refused = "Could not read record from archive database '" + shown_path("arc") +
                              "'.  Database may have to be re-built.\n";
  struct Case {
    int64_t position;
    std::string output;
  };
  const Case cases[] = {
      {0, ""},
      {52, refused},  // claims the first record's place, where a rewrite would go
      {26, refused},  // between two records
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    ArchiveRecord read;
    bool done = false;
    EXPECT_EQ(c.output,
              output_of([&] { done = database().read_archive_record(&read, c.position); }));
    EXPECT_EQ(c.output.empty(), done);
    if (done) {
      EXPECT_EQ(first, read);
    }
  }
}

// A database damaged on disk is reported and never read outside its files.
class DamagedDatabaseTest : public DatabaseTest {
 protected:
  // Five members of 41 bytes make 205 bytes of contents: FOO.ZIP has 0 to 122 and BAR.ZIP 123 to
  // 204. The archive file has 104 bytes and the directory file 328. The tests cut or change copies
  // of these bytes.
  void SetUp() override {
    DatabaseTest::SetUp();
    build({{archive("FOO.ZIP", 1, 0), {member("A", 1), member("B", 2), member("C", 3)}},
           {archive("BAR.ZIP", 2, 164), {member("D", 4), member("E", 5)}}});
    dir_bytes_ = bytes_of("dir");
    arc_bytes_ = bytes_of("arc");
    con_bytes_ = bytes_of("con");
  }

  // Opens in place; the output after the opening line.
  std::string open_output(bool* opened) {
    // A new Database for each open, so that no list or open file of the previous pass can hide the
    // damage.
    database_ = std::make_unique<Database>(test_env());
    std::string out = output_of([&] { *opened = open_database("MyFiles", false); });
    const std::string first = "Updating existing Database '" + shown_database() + "'\n";
    EXPECT_EQ(first, out.substr(0, first.size()));
    return out.substr(first.size());
  }

  // The message names the contents file even where the wrong value is in the archive record,
  // because the damage shows when the members are looked for.
  std::string damaged(const std::string& name) const {
    return "Could not read contents database '" + shown_path("con") + "' for archive '" + name +
           "'.  Database may have to be re-built.\n";
  }

  static std::string loaded(int count) {
    return "Loaded " + std::to_string(count) +
           " archive definitions from Database 'MyFiles'\n"
           "Loading Contents Database 'MyFiles' into memory.  Please wait.\n";
  }

  std::string dir_bytes_, arc_bytes_, con_bytes_;
};

TEST_F(DamagedDatabaseTest, ContentsCutAtEveryLength) {
  for (size_t length = 0; length < con_bytes_.size(); ++length) {
    SCOPED_TRACE(length);
    write_bytes("con", con_bytes_.substr(0, length));
    bool opened = true;
    std::string out = open_output(&opened);
    EXPECT_FALSE(opened);
    // At 122 bytes the third member of FOO.ZIP is cut; at 123 FOO.ZIP is whole and BAR.ZIP has
    // nothing. The archive count is still 2, since the archive file is loaded before the contents,
    // but one unreadable archive makes the whole open fail.
    EXPECT_EQ(loaded(2) + damaged(length < 3 * 41 ? "FOO.ZIP" : "BAR.ZIP"), out);
  }
}

TEST_F(DamagedDatabaseTest, ArchiveFileCutAtEveryLengthLoadsItsWholeRecords) {
  for (size_t length = 0; length <= arc_bytes_.size(); ++length) {
    SCOPED_TRACE(length);
    write_bytes("arc", arc_bytes_.substr(0, length));
    bool opened = false;
    std::string out = open_output(&opened);
    EXPECT_TRUE(opened);
    // A piece at the end is left out without a message: 51 bytes load no archive, 52 to 103 load
    // one and 104 load two. Members that no loaded archive refers to are not damage.
    EXPECT_EQ(loaded(static_cast<int>(length / 52)), out);
    EXPECT_EQ(length / 52, database().archive_list().size());
  }
}

TEST_F(DamagedDatabaseTest, DirectoryFileCutAtEveryLengthLoadsItsWholeRecords) {
  for (size_t length = 0; length <= dir_bytes_.size(); ++length) {
    SCOPED_TRACE(length);
    write_bytes("dir", dir_bytes_.substr(0, length));
    bool opened = false;
    std::string out = open_output(&opened);
    EXPECT_TRUE(opened);
    std::string added;
    // A section is configured but its record is gone, so the open adds it again: below 164 bytes
    // both are missing, from 164 to 327 only the second.
    if (length < 164) added += "Adding newly configured section '" + dir_.path() + "/Area1'\n";
    if (length < 328) added += "Adding newly configured section '" + dir_.path() + "/Area2'\n";
    EXPECT_EQ("Loaded 2 archive definitions from Database 'MyFiles'\n" + added +
                  "Loading Contents Database 'MyFiles' into memory.  Please wait.\n",
              out);
    EXPECT_EQ(2u, database().directory_list().size());
    // A section added again goes over the piece of a record left at the end,
    // where the archives of the section look for it.
    EXPECT_EQ(0, database().sections()[0].record_position);
    EXPECT_EQ(164, database().sections()[1].record_position);
    close_database();
    // The records added again are the same, byte for byte, as those that were cut off, so the
    // positions held by the archive records stay right.
    EXPECT_EQ(dir_bytes_, bytes_of("dir"));
  }
}

TEST_F(DamagedDatabaseTest, ARecordThatNamesAnotherPlaceIsDamage) {
  // The second record claims the first one's place, where a rewrite would
  // put it; a deleted record is not used and so not looked at.
  ArchiveRecord second;
  decode_archive_record(reinterpret_cast<const uint8_t*>(arc_bytes_.data()) + 52, &second);
  second.record_position = 0;
  struct Case {
    const char* label;
    uint8_t flags;
    std::string output;
  };
  const Case cases[] = {
      {"in use", 0,
       "Could not read record from archive database '" + shown_path("arc") +
           "'.  Database may have to be re-built.\n"},
      {"deleted", kArchiveDeleted, loaded(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    second.flags = c.flags;
    write_bytes("arc", arc_bytes_.substr(0, 52) + encoded(second));
    bool opened = false;
    EXPECT_EQ(c.output, open_output(&opened));
    EXPECT_EQ(c.flags != 0, opened);
    close_database();
    // Opening must leave the damaged record as it is, neither correcting it nor writing it
    // elsewhere.
    EXPECT_EQ(arc_bytes_.substr(0, 52) + encoded(second), bytes_of("arc"));
  }
}

TEST_F(DamagedDatabaseTest, CountsAndPositionsOutsideTheContentsFile) {
  struct Case {
    const char* label;
    int record;  // 0 FOO.ZIP, 1 BAR.ZIP
    int16_t member_count;
    int32_t contents_position;
  };
  // The members must lie wholly within 0 to 205. Three members from 123 would end at 246, and two
  // from -41 would end at 41, inside the file but with a start before it. INT32_MAX plus 41 does
  // not fit in 32 bits, so the sum has to be made in a wider type.
  const Case cases[] = {
      {"negative member count", 0, -1, 0},
      {"most negative member count", 1, INT16_MIN, 123},
      {"huge member count", 0, INT16_MAX, 0},
      {"count one too many", 1, 3, 123},
      {"negative contents position", 1, 2, -41},
      {"most negative contents position", 0, 3, INT32_MIN},
      {"position past the end", 1, 1, 205},
      {"position far past the end", 0, 1, INT32_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ArchiveRecord record;
    decode_archive_record(reinterpret_cast<const uint8_t*>(arc_bytes_.data()) + 52 * c.record,
                          &record);
    record.member_count = c.member_count;
    record.contents_position = c.contents_position;
    std::string arc = arc_bytes_;
    // Replaces 52 bytes with 52, so the other record keeps its place and only the two changed
    // fields differ from a good file.
    arc.replace(52 * c.record, 52, encoded(record));
    write_bytes("arc", arc);
    bool opened = true;
    std::string out = open_output(&opened);
    EXPECT_FALSE(opened);
    EXPECT_EQ(loaded(2) + damaged(c.record == 0 ? "FOO.ZIP" : "BAR.ZIP"), out);
  }
}

TEST_F(DamagedDatabaseTest, AnArchiveWithoutMembersAtTheEndIsNoDamage) {
  ArchiveRecord record;
  decode_archive_record(reinterpret_cast<const uint8_t*>(arc_bytes_.data()) + 52, &record);
  record.member_count = 0;
  // With no members the end is 205 + 0, still within the file. The test above has the same
  // position with one member, which does count as damage, so the check must allow a start equal to
  // the file size.
  record.contents_position = 205;  // the end of the contents file
  write_bytes("arc", arc_bytes_.substr(0, 52) + encoded(record));
  bool opened = false;
  EXPECT_EQ(loaded(2), open_output(&opened));
  EXPECT_TRUE(opened);
  EXPECT_TRUE(database().archive_list()[1].members.empty());
}

}  // namespace
}  // namespace dupsift
