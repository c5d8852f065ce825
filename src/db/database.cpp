#include "db/database.h"

#include <limits>

#include "db/master_lists.h"
#include "driver/settings.h"
#include "driver/text.h"
#include "log/log.h"

namespace dupsift {
namespace {

// The current position of `file` as a record position. Positions are stored
// as int32, so a file that has grown past what one can hold has no position.
bool tell_position(platform::File& file, int32_t* position) {
  int64_t offset = file.tell();
  if (offset < 0 || offset > std::numeric_limits<int32_t>::max()) return false;
  *position = static_cast<int32_t>(offset);
  return true;
}

// Closes the files in their order, and forgets what an earlier open loaded.
void reset_open_database(OpenDatabase& db) {
  db.directory_file.reset();
  db.archive_file.reset();
  db.contents_file.reset();
  db.archive_list.clear();
  db.directory_list.clear();
}

}  // namespace

OpenDatabase& database() {
  static OpenDatabase the_database;
  return the_database;
}

bool seek_after_whole_records(platform::File& file, size_t record_size) {
  if (!file.seek_end()) return false;
  int64_t end = file.tell();
  if (end < 0) return false;
  int64_t whole = end - end % static_cast<int64_t>(record_size);
  return whole == end || file.seek(whole);
}

bool find_database_definition(const std::string& name, DatabaseDefinition** out) {
  if (name.size() > kDatabaseNameWidth) return false;
  std::string wanted = to_lower(name);
  for (DatabaseDefinition& definition : configuration().database_definitions) {
    if (to_lower(definition.name) == wanted) {
      *out = &definition;
      return true;
    }
  }
  return false;
}

bool open_database(const std::string& name, bool create) {
  OpenDatabase& db = database();
  reset_open_database(db);

  DatabaseDefinition* definition = nullptr;
  if (!find_database_definition(name, &definition)) {
    log_message(1, 1, "Could not find Database Definition for '%s'", name.c_str());
    return false;
  }
  db.current_database = definition;
  const char* directory = definition->directory.c_str();
  const char* database_name = definition->name.c_str();
  db.directory_file_path = to_lower(str_printf("%s\\%s.dir", directory, database_name));
  db.archive_file_path = to_lower(str_printf("%s\\%s.arc", directory, database_name));
  db.contents_file_path = to_lower(str_printf("%s\\%s.con", directory, database_name));

  // A build must not empty the files of a database that another run holds,
  // so it opens them without truncating, takes the lock, and only then
  // empties them.
  platform::OpenMode mode;
  if (create) {
    if (platform::file_exists(db.archive_file_path)) {
      log_message(1, 2, "Overwriting existing Database '%s\\%s'", directory, database_name);
    } else {
      log_message(1, 2, "Building new Database '%s\\%s'", directory, database_name);
    }
    mode = platform::OpenMode::kReadWriteCreate;
  } else {
    if (!platform::file_exists(db.archive_file_path)) {
      log_message(1, 1, "Database '%s\\%s' does not exist.  Cannot update.", directory,
                  database_name);
      return false;
    }
    log_message(1, 2, "%s existing Database '%s\\%s'", settings().ActionName.c_str(), directory,
                database_name);
    mode = platform::OpenMode::kReadWrite;
  }

  db.directory_file = platform::File::open(db.directory_file_path, mode);
  if (!db.directory_file) {
    log_message(1, 1, "Could not open Directory Database File '%s'",
                db.directory_file_path.c_str());
    return false;
  }
  db.archive_file = platform::File::open(db.archive_file_path, mode);
  if (!db.archive_file) {
    log_message(1, 1, "Could not open Archive Database File '%s'", db.archive_file_path.c_str());
    return false;
  }
  if (!db.archive_file->try_lock_exclusive()) {
    log_message(1, 1, "Database '%s\\%s' is in use by another run of Dupsift", directory,
                database_name);
    db.archive_file.reset();
    return false;
  }
  db.contents_file = platform::File::open(db.contents_file_path, mode);
  if (!db.contents_file) {
    log_message(1, 1, "Could not open Archive Contents Database File '%s'",
                db.contents_file_path.c_str());
    return false;
  }

  if (create) {
    // The archive file is emptied first: a build stopped between two of
    // these leaves no record that points into an emptied file.
    if (!db.archive_file->truncate()) {
      log_message(1, 1, "Could not open Archive Database File '%s'", db.archive_file_path.c_str());
      return false;
    }
    if (!db.directory_file->truncate()) {
      log_message(1, 1, "Could not open Directory Database File '%s'",
                  db.directory_file_path.c_str());
      return false;
    }
    if (!db.contents_file->truncate()) {
      log_message(1, 1, "Could not open Archive Contents Database File '%s'",
                  db.contents_file_path.c_str());
      return false;
    }
    return true;
  }
  return load_archive_list() && load_directory_list() && load_contents_database();
}

bool close_database() {
  OpenDatabase& db = database();
  bool written = true;
  if (db.directory_file && !db.directory_file->flush()) {
    log_message(1, 1, "Could not write to file '%s'", db.directory_file_path.c_str());
    written = false;
  }
  db.directory_file.reset();
  db.archive_file.reset();
  db.contents_file.reset();
  return written;
}

bool write_directory_records(std::vector<FileSectionDefinition>& sections) {
  OpenDatabase& db = database();
  const char* path = db.directory_file_path.c_str();
  uint8_t bytes[kDirectoryRecordSize];
  for (FileSectionDefinition& section : sections) {
    if (!tell_position(*db.directory_file, &section.record_position)) {
      log_message(1, 1, "Could not get address in file '%s'", path);
      return false;
    }
    DirectoryRecord record;
    copy_to_field(record.filesbbs_path, kPathFieldSize, section.filesbbs_path);
    copy_to_field(record.directory, kPathFieldSize, section.directory);
    record.record_position = section.record_position;
    encode_directory_record(record, bytes);
    if (!db.directory_file->write(bytes, sizeof bytes)) {
      log_message(1, 1, "Could not write to file '%s'", path);
      return false;
    }
  }
  if (!db.directory_file->flush()) {
    log_message(1, 1, "Could not write to file '%s'", path);
    return false;
  }
  return true;
}

bool append_archive(ArchiveRecord* record, const std::vector<ContentsRecord>& members) {
  OpenDatabase& db = database();
  const char* contents_path = db.contents_file_path.c_str();
  const char* archive_path = db.archive_file_path.c_str();

  if (!db.contents_file->seek_end()) {
    log_message(1, 1, "Could not seek in contents database '%s'", contents_path);
    return false;
  }
  if (!tell_position(*db.contents_file, &record->contents_position)) {
    log_message(1, 1, "Could not get address position in file '%s'", contents_path);
    return false;
  }
  // A record must never claim members that were not written after it.
  if (record->member_count < 0 || static_cast<size_t>(record->member_count) > members.size()) {
    log_message(1, 1,
                "Could not write to contents database '%s'.  Database may have to be re-built.",
                contents_path);
    return false;
  }
  size_t count = static_cast<size_t>(record->member_count);
  std::vector<uint8_t> block(count * kContentsRecordSize);
  for (size_t i = 0; i < count; ++i) {
    encode_contents_record(members[i], block.data() + i * kContentsRecordSize);
  }
  // The members reach the disk before the record that points at them, so
  // that a run stopped at any moment never leaves a record without them.
  if (!db.contents_file->write(block.data(), block.size()) || !db.contents_file->flush()) {
    log_message(1, 1,
                "Could not write to contents database '%s'.  Database may have to be re-built.",
                contents_path);
    return false;
  }

  if (!seek_after_whole_records(*db.archive_file, kArchiveRecordSize)) {
    log_message(1, 1, "Could not seek in archive database '%s'", archive_path);
    return false;
  }
  if (!tell_position(*db.archive_file, &record->record_position)) {
    log_message(1, 1, "Could not get address in file '%s'.  Database may have to be re-built.",
                archive_path);
    return false;
  }
  uint8_t bytes[kArchiveRecordSize];
  encode_archive_record(*record, bytes);
  if (!db.archive_file->write(bytes, sizeof bytes) || !db.archive_file->flush()) {
    log_message(1, 1,
                "Could not write to archive database '%s'.  Database may have to be re-built.",
                archive_path);
    return false;
  }
  return true;
}

bool rewrite_archive_record(const ArchiveRecord& record) {
  OpenDatabase& db = database();
  const char* path = db.archive_file_path.c_str();
  // A damaged position must not write a record outside the file's records.
  int64_t end = db.archive_file->seek_end() ? db.archive_file->tell() : -1;
  if (end < 0 || record.record_position < 0 ||
      record.record_position + static_cast<int64_t>(kArchiveRecordSize) > end ||
      !db.archive_file->seek(record.record_position)) {
    log_message(1, 1, "Could not seek in archive database '%s'", path);
    return false;
  }
  uint8_t bytes[kArchiveRecordSize];
  encode_archive_record(record, bytes);
  if (!db.archive_file->write(bytes, sizeof bytes) || !db.archive_file->flush()) {
    log_message(
        1, 1, "Could not write to archive database '%s'.  Database may have to be re-built.", path);
    return false;
  }
  return true;
}

bool read_archive_record(ArchiveRecord* record, int64_t position) {
  OpenDatabase& db = database();
  const char* path = db.archive_file_path.c_str();
  if (!db.archive_file->seek(position)) {
    log_message(1, 1, "Could not seek in archive database '%s'", path);
    return false;
  }
  uint8_t bytes[kArchiveRecordSize];
  ArchiveRecord read;
  bool whole = db.archive_file->read(bytes, sizeof bytes) == sizeof bytes;
  if (whole) decode_archive_record(bytes, &read);
  // A record is rewritten at the position it holds: one that names another
  // place than its own would be written over another record.
  if (!whole || read.record_position != position) {
    log_message(
        1, 1,
        "Could not read record from archive database '%s'.  Database may have to be re-built.",
        path);
    return false;
  }
  *record = read;
  return true;
}

}  // namespace dupsift
