// Records appended to a database file that ends in a piece shorter than a
// record (a write cut short) go over that piece, so that the next open loads
// them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/database.h"
#include "db/master_lists.h"
#include "support/database_fixture.h"

namespace dupsift::testing {
namespace {

class CutFilesTest : public DatabaseTest {
 protected:
  // Leaves two archives on disk, one for each section: arc holds two records of 52 bytes (104) and
  // dir two of 164 bytes (328). The third argument of archive is the position of its section's
  // record in dir, so BAR.ZIP belongs to Area2.
  void SetUp() override {
    DatabaseTest::SetUp();
    build({{archive("FOO.ZIP", 1, 0), {member("A", 1)}},
           {archive("BAR.ZIP", 2, 164), {member("B", 2)}}});
  }

  // Opens the database in place; its output.
  std::string open(bool* opened) {
    // Starting from an empty OpenDatabase makes sure that the lists seen afterwards come from the
    // files and not from the previous open.
    database() = OpenDatabase{};
    return output_of([&] { *opened = open_database("MyFiles", false); });
  }

  std::vector<std::string> loaded_names() const {
    std::vector<std::string> names;
    for (const ArchiveListEntry& entry : database().archive_list) {
      names.push_back(entry.record.name_text());
    }
    return names;
  }
};

TEST_F(CutFilesTest, ArchiveAppendedToACutArchiveFileIsLoadedByTheNextOpen) {
  const std::string arc = bytes_of("arc");
  struct Case {
    size_t length;
    std::vector<std::string> names;  // loaded after the append
  };
  const Case cases[] = {
      {20, {"NEW.ZIP"}},
      {52, {"FOO.ZIP", "NEW.ZIP"}},
      {53, {"FOO.ZIP", "NEW.ZIP"}},
      {70, {"FOO.ZIP", "NEW.ZIP"}},
      {103, {"FOO.ZIP", "NEW.ZIP"}},
      {104, {"FOO.ZIP", "BAR.ZIP", "NEW.ZIP"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    write_bytes("arc", arc.substr(0, c.length));
    bool opened = false;
    open(&opened);
    ASSERT_TRUE(opened);
    ArchiveRecord added = archive("NEW.ZIP", 3, 0);
    added.member_count = 1;
    output_of([&] { ASSERT_TRUE(append_archive(&added, {member("C", 3)})); });
    // Rounds down to the record grid: 70 bytes are one whole record and a piece of 18, and 70 / 52
    // * 52 = 52, so NEW.ZIP goes to 52 and the file ends at 104.
    const int32_t whole = static_cast<int32_t>(c.length / 52 * 52);
    EXPECT_EQ(whole, added.record_position);
    EXPECT_TRUE(close_database());
    EXPECT_EQ(static_cast<size_t>(whole) + 52, bytes_of("arc").size());

    open(&opened);
    ASSERT_TRUE(opened);
    EXPECT_EQ(c.names, loaded_names());
    // The append filled in the positions of added, so this compares them as well as the name.
    EXPECT_EQ(added, database().archive_list.back().record);
    EXPECT_TRUE(close_database());
  }
}

TEST_F(CutFilesTest, SectionAppendedToACutDirectoryFileIsLoadedByTheNextOpen) {
  const std::string dir = bytes_of("dir");
  const std::string adding_area1 = "Adding newly configured section '" + dir_.path() + "/Area1'\n";
  const std::string adding_area2 = "Adding newly configured section '" + dir_.path() + "/Area2'\n";
  struct Case {
    size_t length;
    std::string added;  // by the first open
    int32_t area1, area2;
  };
  // At 200 bytes the record of Area1 is whole and 36 bytes are left of Area2, whose record must go
  // back to 164. Archives refer to their section by that position, so a record put behind the
  // piece, at 200, would leave BAR.ZIP without its section.
  const Case cases[] = {
      {0, adding_area1 + adding_area2, 0, 164},
      {100, adding_area1 + adding_area2, 0, 164},
      {164, adding_area2, 0, 164},
      {200, adding_area2, 0, 164},
      {327, adding_area2, 0, 164},
  };
  const std::string loading = "Loading Contents Database 'MyFiles' into memory.  Please wait.\n";
  const std::string opening = "Updating existing Database '" + configured_directory() +
                              "\\MyFiles'\nLoaded 2 archive definitions from Database 'MyFiles'\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    write_bytes("dir", dir.substr(0, c.length));
    bool opened = false;
    EXPECT_EQ(opening + c.added + loading, open(&opened));
    ASSERT_TRUE(opened);
    EXPECT_EQ(c.area1, definition().sections[0].record_position);
    EXPECT_EQ(c.area2, definition().sections[1].record_position);
    const std::vector<DirectoryRecord> first = database().directory_list;
    EXPECT_TRUE(close_database());
    EXPECT_EQ(328u, bytes_of("dir").size());

    // This open announces no section, which shows that the records written by the first one lie
    // where loading finds them.
    EXPECT_EQ(opening + loading, open(&opened));
    ASSERT_TRUE(opened);
    EXPECT_EQ(first, database().directory_list);
    EXPECT_TRUE(close_database());
  }
}

}  // namespace
}  // namespace dupsift::testing
