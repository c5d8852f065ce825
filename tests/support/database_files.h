// Reads and writes the three database files directly, so that tests can
// check what a run stored and set up databases without running a build.
#ifndef DUPSIFT_TESTS_SUPPORT_DATABASE_FILES_H_
#define DUPSIFT_TESTS_SUPPORT_DATABASE_FILES_H_

#include <string>
#include <vector>

#include "db/records.h"

namespace dupsift::testing {

struct DatabaseFiles {
  std::vector<DirectoryRecord> directories;
  std::vector<ArchiveRecord> archives;
  std::vector<ContentsRecord> contents;
};

// Reads <directory>/<name>.dir, .arc and .con (name lower-cased).
DatabaseFiles read_database(const std::string& directory, const std::string& name);
// Writes the three files from the records as they stand.
void write_database(const std::string& directory, const std::string& name,
                    const DatabaseFiles& files);

// What the database in <directory>/<name>.* holds, read the way a run
// reads it: one line per archive record that is not deleted, in file order,
// "<section directory>\<name> <size> <date>: <member> <size> <date>, ...",
// found by following the positions in the records. A record whose own
// position is not where it lies, whose section is not stored, or whose
// members lie outside the contents file gives a line that says so.
std::vector<std::string> database_summary(const std::string& directory, const std::string& name);

struct Stamp {
  int year = 1994, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

ContentsRecord member(const std::string& name, int size, Stamp when = {});

// Builds a database as the program would append it: positions are filled
// in as sections and archives are added.
class DatabaseBuilder {
 public:
  // Returns the section's record position.
  int32_t add_section(const std::string& filesbbs_path, const std::string& directory);
  // Returns the archive's record position.
  int32_t add_archive(const std::string& name, int32_t size, Stamp when, int32_t section,
                      const std::vector<ContentsRecord>& members, uint8_t flags = 0);
  const DatabaseFiles& files() const { return files_; }
  void write(const std::string& directory, const std::string& name) const {
    write_database(directory, name, files_);
  }

 private:
  DatabaseFiles files_;
};

}  // namespace dupsift::testing

#endif  // DUPSIFT_TESTS_SUPPORT_DATABASE_FILES_H_
