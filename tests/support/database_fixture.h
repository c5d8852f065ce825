// A fixture for tests of the database files: a configured database MyFiles
// with two sections, whose directory is configured as <temp>/DB and lies on
// disk as <temp>/db.
#ifndef DUPSIFT_TESTS_SUPPORT_DATABASE_FIXTURE_H_
#define DUPSIFT_TESTS_SUPPORT_DATABASE_FIXTURE_H_

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/definitions.h"
#include "config/settings.h"
#include "db/database.h"
#include "db/records.h"
#include "support/temp_dir.h"

namespace dupsift::testing {

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Standard output written while `action` runs.
  static std::string output_of(const std::function<void()>& action);

  DatabaseDefinition& definition() { return configuration_.database_definitions[0]; }
  Settings& settings() { return settings_; }
  Configuration& configuration() { return configuration_; }
  Database& database() { return *database_; }
  // Opens the configured database of that name as the actions do, with
  // `action_name` in the message of an existing database; false after a
  // message when it is not configured or cannot be opened.
  bool open_database(const std::string& name, bool create,
                     const std::string& action_name = "Updating");
  bool close_database() { return database_->close(); }
  // The database directory as configured, "<temp>/DB".
  std::string configured_directory() const { return dir_.path() + "/DB"; }
  // The path the database builds for a file ("dir", "arc" or "con").
  std::string stored_path(const std::string& extension) const;
  // The path that messages show for it: as the file system knows it.
  std::string shown_path(const std::string& extension) const;
  // The database as messages show it: the directory in its case on disk.
  std::string shown_database() const { return dir_.path() + "/db/MyFiles"; }
  // The file's place on disk, relative to the temporary directory.
  std::string disk_file(const std::string& extension) const { return "db/myfiles." + extension; }
  std::string bytes_of(const std::string& extension) const {
    return dir_.read_file(disk_file(extension));
  }
  void write_bytes(const std::string& extension, const std::string& bytes) const {
    dir_.write_file(disk_file(extension), bytes);
  }

  static ContentsRecord member(const std::string& name, int32_t size);
  static ArchiveRecord archive(const std::string& name, int32_t size, int32_t directory_position);
  static std::string encoded(const DirectoryRecord& record);
  static std::string encoded(const ArchiveRecord& record);
  static std::string encoded(const ContentsRecord& record);
  static DirectoryRecord directory_record(const std::string& filesbbs_path,
                                          const std::string& directory, int32_t position);

  // Builds the database with the configured sections and these archives,
  // each with its members, and closes it.
  void build(const std::vector<std::pair<ArchiveRecord, std::vector<ContentsRecord>>>& archives);

  TempDir dir_;
  Settings settings_;
  Configuration configuration_;
  std::unique_ptr<Database> database_;
};

}  // namespace dupsift::testing

#endif  // DUPSIFT_TESTS_SUPPORT_DATABASE_FIXTURE_H_
