/*
 * Gives each test a Database object on a temporary directory, a definition to open it by, and
 * makers for records and their encoded bytes. Opening looks the name up in configuration_ and then
 * calls the Database itself. build() runs the whole sequence of creating, writing the sections,
 * appending archives and closing, so a test has to open the database again before it uses the
 * result. The bytes from encoded() can be set against those that bytes_of() reads from disk.
 */
#include "support/database_fixture.h"

#include <cstring>

#include "log/log.h"
#include "platform/platform.h"
#include "support/test_env.h"
#include "util/text.h"

namespace dupsift::testing {

void DatabaseTest::SetUp() {
  database_ = std::make_unique<Database>(test_env());
  // The directory is made as "db" but configured as "DB", so on a case-sensitive file system
  // opening depends on the program finding the real case.
  ASSERT_TRUE(test_env().make_directory(dir_.path() + "/db"));
  DatabaseDefinition definition;
  definition.name = "MyFiles";
  definition.directory = configured_directory();
  definition.sections = {
      {dir_.path() + "/Area1/FILES.BBS", dir_.path() + "/Area1", 0},
      {dir_.path() + "/Area2/FILES.BBS", dir_.path() + "/Area2", 0},
  };
  configuration_.database_definitions.push_back(definition);
}

// Releases the database while the temporary directory and the configuration still exist.
void DatabaseTest::TearDown() { database_.reset(); }

bool DatabaseTest::open_database(const std::string& name, bool create,
                                 const std::string& action_name) {
  const DatabaseDefinition* found = nullptr;
  if (!find_database_definition(configuration_, name, &found)) {
    log_message(kToScreen, kError, "Could not find Database Definition for '%s'", name.c_str());
    return false;
  }
  return database_->open(*found, create, action_name);
}

// GoogleTest allows one capture of standard output at a time, so the action must not call
// output_of() or build(), which captures too.
std::string DatabaseTest::output_of(const std::function<void()>& action) {
  ::testing::internal::CaptureStdout();
  action();
  // Text still in the stdio buffer has to reach the capture before it is read.
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

// The backslash before the file name is intended: this is the joined form, while shown_path()
// gives the same file with a slash.
std::string DatabaseTest::stored_path(const std::string& extension) const {
  return dir_.path() + "/db\\myfiles." + extension;
}

std::string DatabaseTest::shown_path(const std::string& extension) const {
  return dir_.path() + "/db/myfiles." + extension;
}

// The date and time parts all differ from one another, so two swapped fields would show in the
// encoded bytes. archive() keeps to this as well, with another date.
ContentsRecord DatabaseTest::member(const std::string& name, int32_t size) {
  ContentsRecord record;
  copy_to_field(record.name, kNameFieldSize, name);
  record.size = size;
  record.year = 1994;
  record.month = 5;
  record.day = 17;
  record.hour = 10;
  record.minute = 20;
  record.second = 30;
  return record;
}

// The member count is not set here; build() fills it in from the member list.
ArchiveRecord DatabaseTest::archive(const std::string& name, int32_t size,
                                    int32_t directory_position) {
  ArchiveRecord record;
  copy_to_field(record.name, kNameFieldSize, name);
  record.size = size;
  record.year = 1995;
  record.month = 1;
  record.day = 2;
  record.hour = 3;
  record.minute = 4;
  record.second = 6;
  record.directory_position = directory_position;
  return record;
}

// The string gets its full size first because the encoder writes straight into its storage.
std::string DatabaseTest::encoded(const DirectoryRecord& record) {
  std::string bytes(kDirectoryRecordSize, '\0');
  encode_directory_record(record, reinterpret_cast<uint8_t*>(bytes.data()));
  return bytes;
}

std::string DatabaseTest::encoded(const ArchiveRecord& record) {
  std::string bytes(kArchiveRecordSize, '\0');
  encode_archive_record(record, reinterpret_cast<uint8_t*>(bytes.data()));
  return bytes;
}

std::string DatabaseTest::encoded(const ContentsRecord& record) {
  std::string bytes(kContentsRecordSize, '\0');
  encode_contents_record(record, reinterpret_cast<uint8_t*>(bytes.data()));
  return bytes;
}

DirectoryRecord DatabaseTest::directory_record(const std::string& filesbbs_path,
                                               const std::string& directory, int32_t position) {
  DirectoryRecord record;
  copy_to_field(record.filesbbs_path, kPathFieldSize, filesbbs_path);
  copy_to_field(record.directory, kPathFieldSize, directory);
  record.record_position = position;
  return record;
}

void DatabaseTest::build(
    const std::vector<std::pair<ArchiveRecord, std::vector<ContentsRecord>>>& archives) {
  // The captured messages are thrown away. A failed assertion leaves only the lambda, skipping the
  // remaining steps and the close, and the calling test continues.
  output_of([&] {
    ASSERT_TRUE(open_database("MyFiles", true));
    ASSERT_TRUE(database().write_directory_records());
    for (const auto& [record, members] : archives) {
      // append_archive() takes a pointer to a record it may change, so it gets a copy and the
      // caller's list stays as it was.
      ArchiveRecord copy = record;
      copy.member_count = static_cast<int16_t>(members.size());
      ASSERT_TRUE(database().append_archive(&copy, members));
    }
    close_database();
  });
}

}  // namespace dupsift::testing
