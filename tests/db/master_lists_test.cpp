/*
 * Exercises the database object over small files written by the tests and checks the lists it
 * keeps in memory: archives, stored directories, configured sections and archive members. Tests
 * that need files write them first, open the database in place, compare the printed messages and
 * then look at the lists. The lookup tests mostly skip the files and set the directory and archive
 * lists directly, which lets them create states such as duplicate or missing positions. Positions
 * are byte offsets that tie the data together: an archive record holds the position of its
 * directory record and the position of its first member in the contents file.
 */
#include <gtest/gtest.h>

#include "db/database.h"
#include "support/database_fixture.h"

namespace dupsift {
namespace {

using testing::DatabaseTest;

class MasterListsTest : public DatabaseTest {
 protected:
  // Writes an archive record with its own position and a run of one member
  // per record, the way appended archives lie in the files.
  void write_archives(std::vector<ArchiveRecord> records) {
    std::string arc, con;
    // The three position and count fields are derived from the index and replace what the caller
    // put there. A record takes 52 bytes and a member 41, so the third record gets record position
    // 104 and contents position 82.
    for (size_t i = 0; i < records.size(); ++i) {
      records[i].record_position = static_cast<int32_t>(i * 52);
      records[i].contents_position = static_cast<int32_t>(i * 41);
      records[i].member_count = 1;
      arc += encoded(records[i]);
      // The member's name and number carry the index, so a test can tell whose run was loaded: M2
      // belongs to the third record.
      con += encoded(member("M" + std::to_string(i), static_cast<int32_t>(i)));
    }
    write_bytes("arc", arc);
    write_bytes("con", con);
  }

  // Checks the opening line of the output and returns the rest, so that callers compare just the
  // messages that depend on their data. The checks are EXPECT because the ASSERT macros need a
  // function that returns void.
  std::string open_in_place() {
    bool opened = false;
    std::string out = output_of([&] { opened = open_database("MyFiles", false); });
    EXPECT_TRUE(opened);
    const std::string first = "Updating existing Database '" + shown_database() + "'\n";
    EXPECT_EQ(first, out.substr(0, first.size()));
    return out.substr(first.size());
  }

  // Sections are matched by this text, case included, so configured and stored paths in the tests
  // both come from here unless a mismatch is wanted.
  std::string area(int n) const { return dir_.path() + "/Area" + std::to_string(n); }
  DirectoryRecord stored(int n, int32_t position) const {
    return directory_record(area(n) + "/FILES.BBS", area(n), position);
  }
  // The output of an open that adds no section. Lines about added sections come between these two
  // messages, so a test that expects them has to put its text together itself.
  static std::string loaded(int count) {
    return "Loaded " + std::to_string(count) +
           " archive definitions from Database 'MyFiles'\n"
           "Loading Contents Database 'MyFiles' into memory.  Please wait.\n";
  }
};

TEST_F(MasterListsTest, AnEmptyArchiveFileGivesAnEmptyList) {
  // With no archives at all the count is still printed, as 0, and the contents message still
  // follows.
  build({});
  EXPECT_EQ(loaded(0), open_in_place());
  EXPECT_TRUE(database().archive_list().empty());
}

TEST_F(MasterListsTest, DeletedRecordsAreLeftOutAndTheOrderKept) {
  build({});
  // The deleted record lies between two live ones. Leaving it out moves BAZ.ZIP to list index 1,
  // while its record position must stay 2 * 52 = 104, because positions refer to the file and not
  // to the list.
  ArchiveRecord deleted = archive("BAR.ZIP", 2, 0);
  deleted.flags = kArchiveDeleted;
  write_archives({archive("FOO.ZIP", 1, 0), deleted, archive("BAZ.ZIP", 3, 164)});
  EXPECT_EQ(loaded(2), open_in_place());
  ASSERT_EQ(2u, database().archive_list().size());
  const ArchiveListEntry& first = database().archive_list()[0];
  const ArchiveListEntry& third = database().archive_list()[1];
  EXPECT_EQ("FOO.ZIP", first.record.name_text());
  EXPECT_EQ(0, first.record.record_position);
  EXPECT_EQ("BAZ.ZIP", third.record.name_text());
  EXPECT_EQ(104, third.record.record_position);
  // The run is found through contents position 82. A loader that read one run after another for
  // the live records would give BAZ.ZIP the deleted archive's M1 instead.
  EXPECT_EQ(std::vector<ContentsRecord>{member("M2", 2)}, third.members);
}

TEST_F(MasterListsTest, ConfiguredSectionsAreMatchedToStoredOnesOrAppended) {
  struct Case {
    const char* label;
    std::vector<DirectoryRecord> stored;
    std::vector<std::string> configured;
    // The record positions expected after opening, in the order of the configured sections;
    // `added` holds the directories that must be appended to the stored ones.
    std::vector<int32_t> positions;
    std::vector<std::string> added;
  };
  // A new record goes behind those already there. With two stored records, AREA2 gets 2 * 164 =
  // 328 and Area3 gets 492; AREA2 does not match the stored Area2 because case counts. In the last
  // case the first Area4 is appended at 0 and the second one finds that record, so one record is
  // added and both sections share its position.
  const Case cases[] = {
      {"all stored", {stored(1, 0), stored(2, 164)}, {area(2), area(1)}, {164, 0}, {}},
      {"new and differing in case",
       {stored(1, 0), stored(2, 164)},
       {area(1), dir_.path() + "/AREA2", area(3)},
       {0, 328, 492},
       {dir_.path() + "/AREA2", area(3)}},
      {"stored twice: the first counts", {stored(1, 0), stored(1, 164)}, {area(1)}, {0}, {}},
      {"configured twice: the appended one counts", {}, {area(4), area(4)}, {0, 0}, {area(4)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    build({});
    std::string dir_file;
    for (const auto& record : c.stored) dir_file += encoded(record);
    write_bytes("dir", dir_file);
    // The sections have to be in place before the open, since that is when they are matched. No
    // case expects -7, so a section whose position was not filled in shows up in the comparison.
    definition().sections.clear();
    for (const auto& directory : c.configured) {
      definition().sections.push_back({directory + "/FILES.BBS", directory, -7});
    }

    std::string expected = "Loaded 0 archive definitions from Database 'MyFiles'\n";
    for (const auto& directory : c.added) {
      expected += "Adding newly configured section '" + directory + "'\n";
    }
    expected += "Loading Contents Database 'MyFiles' into memory.  Please wait.\n";
    EXPECT_EQ(expected, open_in_place());

    std::vector<int32_t> positions;
    for (const auto& section : database().sections()) positions.push_back(section.record_position);
    EXPECT_EQ(c.positions, positions);
    // Builds the expected list and file side by side. The size of the list before the push gives
    // the new position, so the stored records keep their places and their bytes.
    std::vector<DirectoryRecord> list = c.stored;
    for (const auto& directory : c.added) {
      list.push_back(directory_record(directory + "/FILES.BBS", directory,
                                      static_cast<int32_t>(list.size() * 164)));
      dir_file += encoded(list.back());
    }
    EXPECT_EQ(list, database().directory_list());
    // The file is compared after closing, when it must hold the stored records unchanged followed
    // by the added ones.
    close_database();
    EXPECT_EQ(dir_file, bytes_of("dir"));
  }
}

TEST_F(MasterListsTest, LongestDirectoryLength) {
  struct Case {
    std::vector<std::string> directories;
    int expected;
  };
  // The 2 is the answer when no directory has any text, whether the list is empty or holds just
  // empty names. It is not a lower limit, as "A" gives 1.
  const Case cases[] = {
      {{}, 2}, {{"", ""}, 2}, {{"A"}, 1}, {{"ABC", "ABCDEFG", ""}, 7}, {{std::string(79, 'x')}, 79},
  };
  for (const auto& c : cases) {
    std::vector<DirectoryRecord> list;
    for (const auto& directory : c.directories) list.push_back(directory_record("", directory, 0));
    database().set_directory_list(list);
    EXPECT_EQ(c.expected, database().longest_directory_length()) << c.directories.size();
  }
}

// Results are compared by address: the lookup must return the element of the database's own list,
// not an equal record elsewhere.
TEST_F(MasterListsTest, DirectoryRecordIsFoundByPositionOnly) {
  database().set_directory_list({stored(1, 0), stored(2, 164), stored(3, 164)});
  struct Case {
    int32_t position;
    const DirectoryRecord* expected;
  };
  // These pointers lead into the current list, so the loop has to finish before the list is
  // replaced further down.
  const Case cases[] = {
      {0, &database().directory_list()[0]},
      {164, &database().directory_list()[1]},  // the first record with it
      {328, nullptr},
      {-164, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    ArchiveRecord record = archive("FOO.ZIP", 1, c.position);
    EXPECT_EQ(c.expected, database().find_directory_record(record));
  }

  // A new list: its records are found, the old positions no longer.
  database().set_directory_list({stored(1, 492), stored(2, 164), stored(3, 164), stored(4, 328)});
  // The new positions run 492, 164, 164, 328, so a search that counted on ascending order would
  // fail here. The expected addresses are taken afresh from the new list.
  EXPECT_EQ(&database().directory_list()[3],
            database().find_directory_record(archive("FOO.ZIP", 1, 328)));
  EXPECT_EQ(&database().directory_list()[0],
            database().find_directory_record(archive("FOO.ZIP", 1, 492)));
  EXPECT_EQ(nullptr, database().find_directory_record(archive("FOO.ZIP", 1, 0)));
}

// The answer must be that of a walk from the front which stops at the first entry of that name
// that either lies in the section or has no directory record. In the second case it prints the
// message and answers false, even if a later entry would match.
TEST_F(MasterListsTest, ArchiveInSectionAnswersAsAWalkOfTheList) {
  database().set_directory_list({stored(1, 0), stored(2, 164)});
  const int32_t kMissing = 999;
  database().changeable_archive_list().clear();
  for (const auto& [name, position] : std::vector<std::pair<std::string, int32_t>>{
           {"FOO.ZIP", 0},
           {"BAR.ZIP", 164},
           {"BAR.ZIP", kMissing},
           {"BAR.ZIP", 0},  // after an entry out of sync: never reached
           {"BAZ.ZIP", kMissing},
           {"BAZ.ZIP", 164},
           {"ABCDEFGHIJKLMNOPQRST", 0},
       }) {
    ArchiveListEntry entry;
    entry.record = archive(name, 1, position);
    database().changeable_archive_list().push_back(entry);
  }
  database().build_archive_index();

  auto out_of_sync = [](const std::string& name) {
    return "Database out-of-sync.  Could not find directory entry for '" + name + "'\n";
  };
  struct Case {
    std::string name;
    std::string directory;
    bool present;
    std::string output;
  };
  // BAR.ZIP in Area2 is found at its first entry. For Area1 the walk passes that entry, meets
  // position 999 and stops, so the BAR.ZIP at position 0 behind it does not count. BAZ.ZIP meets
  // 999 first and fails even for Area2. Names and directories are compared with case.
  const Case cases[] = {
      {"FOO.ZIP", area(1), true, ""},
      {"FOO.ZIP", area(2), false, ""},
      {"BAR.ZIP", area(2), true, ""},
      {"BAR.ZIP", area(1), false, out_of_sync("BAR.ZIP")},
      {"BAR.ZIP", area(3), false, out_of_sync("BAR.ZIP")},
      {"BAZ.ZIP", area(2), false, out_of_sync("BAZ.ZIP")},
      {"QUX.ZIP", area(1), false, ""},
      {"foo.zip", area(1), false, ""},
      {"FOO.ZIP", dir_.path() + "/AREA1", false, ""},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", area(1), true, ""},  // cut as the record holds it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " in " + c.directory);
    // The section's own position is 0 throughout, though Area2 is stored at 164. FOO.ZIP lies at 0
    // and must still be absent from Area2, so the match has to go by the directory text.
    FileSectionDefinition section{c.directory + "/FILES.BBS", c.directory, 0};
    // Starting from the opposite of the expected answer makes a call that leaves the result unset
    // fail.
    bool present = !c.present;
    EXPECT_EQ(c.output,
              output_of([&] { present = database().archive_in_section(c.name, section); }));
    EXPECT_EQ(c.present, present);
  }
}

TEST_F(MasterListsTest, ArchiveInSectionFollowsTheListWithoutAnExplicitBuild) {
  build({{archive("FOO.ZIP", 1, 0), {member("A", 1)}},
         {archive("BAR.ZIP", 2, 164), {member("B", 2)}}});
  open_in_place();
  FileSectionDefinition area2 = definition().sections[1];
  // This lookup comes before the erase on purpose: whatever it prepared for BAR.ZIP must not
  // answer for the shortened list.
  EXPECT_TRUE(database().archive_in_section("BAR.ZIP", area2));
  // An update drops the entry of a vanished archive.
  database().changeable_archive_list().erase(database().changeable_archive_list().begin() + 1);
  EXPECT_FALSE(database().archive_in_section("BAR.ZIP", area2));
  EXPECT_TRUE(database().archive_in_section("FOO.ZIP", definition().sections[0]));
}

TEST_F(MasterListsTest, MembersComeFromMemoryOrTheContentsFile) {
  build({{archive("FOO.ZIP", 1, 0), {member("A", 1), member("B", 2)}},
         {archive("BAR.ZIP", 2, 164), {member("C", 3)}}});
  open_in_place();
  ArchiveListEntry& entry = database().changeable_archive_list()[0];
  const std::vector<ContentsRecord> expected = {member("A", 1), member("B", 2)};

  const std::vector<ContentsRecord>* members = nullptr;
  ASSERT_TRUE(database().get_archive_members(entry, &members));
  // Loaded members are handed out as a pointer to the entry's own vector, without a copy.
  EXPECT_EQ(&entry.members, members);

  std::vector<ContentsRecord> read;
  ASSERT_TRUE(database().read_archive_members(entry, &read));
  EXPECT_EQ(expected, read);

  // Emptying the vector along with the flag proves that the two members come back from the file
  // and are stored in the entry again.
  entry.members.clear();
  entry.members_loaded = false;
  ASSERT_TRUE(database().get_archive_members(entry, &members));
  EXPECT_EQ(expected, *members);
  EXPECT_TRUE(entry.members_loaded);
}

TEST_F(MasterListsTest, ReadingMembersOutsideTheContentsFileIsRefused) {
  build({{archive("FOO.ZIP", 1, 0), {member("A", 1), member("B", 2)}}});
  open_in_place();
  const std::string damaged = "Could not read contents database '" + shown_path("con") +
                              "'.  Database may have to be re-built.\n";
  struct Case {
    const char* label;
    int16_t member_count;
    int32_t contents_position;
  };
  // The file holds two members, 82 bytes. Three members from 0 would need 123 bytes, and one
  // member at 82 would start right at the end. The last case adds 32767 * 41 to INT32_MAX, which
  // does not fit in 32 bits, so the range check must not wrap round.
  const Case cases[] = {
      {"negative count", -1, 0},
      {"negative position", 1, -41},
      {"one member too many", 3, 0},
      {"past the end", 1, 82},
      {"far past the end", INT16_MAX, INT32_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A copy is changed, which leaves the database's list intact for the next case. The loaded
    // flag is cleared so that get_archive_members has to go to the file.
    ArchiveListEntry entry = database().archive_list()[0];
    entry.record.member_count = c.member_count;
    entry.record.contents_position = c.contents_position;
    entry.members_loaded = false;
    // A refused read must leave the caller's vector as it was, which KEEP shows.
    std::vector<ContentsRecord> read = {member("KEEP", 1)};
    bool done = true;
    EXPECT_EQ(damaged, output_of([&] { done = database().read_archive_members(entry, &read); }));
    EXPECT_FALSE(done);
    EXPECT_EQ(std::vector<ContentsRecord>{member("KEEP", 1)}, read);
    const std::vector<ContentsRecord>* members = nullptr;
    EXPECT_EQ(damaged, output_of([&] { done = database().get_archive_members(entry, &members); }));
    EXPECT_FALSE(done);
    EXPECT_FALSE(entry.members_loaded);
  }
}

}  // namespace
}  // namespace dupsift
