// The open database: its three files, the records read from and written to
// them, and the master lists loaded from them.
//
// A database is three files side by side in its directory: NAME.dir (one
// DirectoryRecord per file section), NAME.arc (one ArchiveRecord per
// archive) and NAME.con (each archive's members as one run of
// ContentsRecords), tied together by the byte positions in the records. The
// archive file is held under an exclusive advisory lock while the database
// is open, so that two runs never work on one database at once.
#ifndef DUPSIFT_DB_DATABASE_H_
#define DUPSIFT_DB_DATABASE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/definitions.h"
#include "db/records.h"
#include "platform/platform.h"

namespace dupsift {

struct ArchiveListEntry {
  ArchiveRecord record;
  double name_match_percent = 0;
  double date_match_percent = 0;
  double size_match_percent = 0;
  std::vector<ContentsRecord> members;  // loaded with the Contents Database
  bool members_loaded = false;
};

// The open database: current_database points at the configuration's own
// definition (its sections are shared with the configuration).
struct OpenDatabase {
  DatabaseDefinition* current_database = nullptr;
  std::string directory_file_path, archive_file_path, contents_file_path;
  std::unique_ptr<platform::File> directory_file, archive_file, contents_file;
  std::vector<ArchiveListEntry> archive_list;   // the master Archive List
  std::vector<DirectoryRecord> directory_list;  // the master Directory List
};

// The process-wide open database.
OpenDatabase& database();

// Points *out at the configured database whose name equals `name` without
// regard to case; false (silently) when there is none.
[[nodiscard]] bool find_database_definition(const std::string& name, DatabaseDefinition** out);

// Opens the named database. With `create` its three files are created or
// emptied (a build); otherwise they must exist and the master lists are
// loaded. False after reporting why, also when another run holds it.
[[nodiscard]] bool open_database(const std::string& name, bool create);

// Closes the three files (releasing the lock); the master lists stay. False
// when data still held for the directory file could not be written.
bool close_database();

// Writes one DirectoryRecord per section at the end of the (empty) directory
// file, storing each record's position into its section first.
[[nodiscard]] bool write_directory_records(std::vector<FileSectionDefinition>& sections);

// Appends the record's member_count members and then the record itself,
// filling in its contents_position and record_position; both files are
// flushed. `members` must hold at least member_count records.
[[nodiscard]] bool append_archive(ArchiveRecord* record,
                                  const std::vector<ContentsRecord>& members);

// Moves `file` to the end of its last whole record of `record_size` bytes.
// A write that failed (a full disk) can leave a piece of a record at the end
// of a file; loading passes it over, and the next record appended is written
// over it, so that every record stays at a multiple of its size.
[[nodiscard]] bool seek_after_whole_records(platform::File& file, size_t record_size);

// Writes the record over the ArchiveRecord at its own record_position, which
// must lie inside the archive file.
[[nodiscard]] bool rewrite_archive_record(const ArchiveRecord& record);

// Reads the ArchiveRecord at `position`, deleted or not. False after
// reporting when no whole record lies there, or when the record there holds
// another position than its own (a damaged file).
[[nodiscard]] bool read_archive_record(ArchiveRecord* record, int64_t position);

}  // namespace dupsift

#endif  // DUPSIFT_DB_DATABASE_H_
