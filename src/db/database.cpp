#include "db/database.h"

#include <cstring>
#include <limits>

#include "log/log.h"
#include "util/text.h"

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

// `offset` as a record position, when it is one.
bool as_position(int64_t offset, int32_t* position) {
  if (offset < 0 || offset > std::numeric_limits<int32_t>::max()) return false;
  *position = static_cast<int32_t>(offset);
  return true;
}

// Appends are written together once this many archives, or this many bytes
// of their members, have been gathered: a run killed in between loses no
// more than that, and the next update adds those archives again.
constexpr size_t kAppendsPerWrite = 64;
constexpr size_t kAppendedBytesPerWrite = 1024 * 1024;

}  // namespace

bool seek_after_whole_records(platform::File& file, size_t record_size) {
  if (!file.seek_end()) return false;
  int64_t end = file.tell();
  if (end < 0) return false;
  int64_t whole = end - end % static_cast<int64_t>(record_size);
  return whole == end || file.seek(whole);
}

Database::~Database() { (void)write_appends(); }

bool Database::open(const DatabaseDefinition& definition, bool create,
                    const std::string& action_name, ContentsLoad contents) {
  (void)write_appends();
  contents_end_ = -1;
  archive_end_ = -1;
  directory_file_.reset();
  archive_file_.reset();
  contents_file_.reset();
  archive_list_.clear();
  directory_list_.clear();
  directory_index_.clear();
  archive_index_valid_ = false;

  definition_ = definition;
  const char* directory = definition_.directory.c_str();
  const char* database_name = definition_.name.c_str();
  directory_file_path_ = to_lower(join_path(directory, definition_.name + ".dir"));
  archive_file_path_ = to_lower(join_path(directory, definition_.name + ".arc"));
  contents_file_path_ = to_lower(join_path(directory, definition_.name + ".con"));
  unreadable_file_path_ = to_lower(join_path(directory, definition_.name + ".unr"));
  unreadable_.clear();
  unreadable_file_size_ = create ? 0 : -1;

  // A build must not empty the files of a database that another run holds,
  // so it opens them without truncating, takes the lock, and only then
  // empties them.
  platform::OpenMode mode;
  if (create) {
    if (env_.file_exists(archive_file_path_)) {
      log_message(kToScreen, kProgress, "Overwriting existing Database '%s'",
                  platform::shown_path(env_, join_path(directory, database_name)).c_str());
    } else {
      log_message(kToScreen, kProgress, "Building new Database '%s'",
                  platform::shown_path(env_, join_path(directory, database_name)).c_str());
    }
    mode = platform::OpenMode::kReadWriteCreate;
  } else {
    if (!env_.file_exists(archive_file_path_)) {
      log_message(kToScreen, kError, "Database '%s' does not exist.  Cannot update.",
                  platform::shown_path(env_, join_path(directory, database_name)).c_str());
      return false;
    }
    log_message(kToScreen, kProgress, "%s existing Database '%s'", action_name.c_str(),
                platform::shown_path(env_, join_path(directory, database_name)).c_str());
    mode = platform::OpenMode::kReadWrite;
  }

  directory_file_ = env_.open_file(directory_file_path_, mode);
  if (!directory_file_) {
    log_message(kToScreen, kError, "Could not open Directory Database File '%s'",
                platform::shown_path(env_, directory_file_path_).c_str());
    return false;
  }
  archive_file_ = env_.open_file(archive_file_path_, mode);
  if (!archive_file_) {
    log_message(kToScreen, kError, "Could not open Archive Database File '%s'",
                platform::shown_path(env_, archive_file_path_).c_str());
    return false;
  }
  if (!archive_file_->try_lock_exclusive()) {
    log_message(kToScreen, kError, "Database '%s' is in use by another run of Dupsift",
                platform::shown_path(env_, join_path(directory, database_name)).c_str());
    archive_file_.reset();
    return false;
  }
  contents_file_ = env_.open_file(contents_file_path_, mode);
  if (!contents_file_) {
    log_message(kToScreen, kError, "Could not open Archive Contents Database File '%s'",
                platform::shown_path(env_, contents_file_path_).c_str());
    return false;
  }

  if (create) {
    // The archive file is emptied first: a build stopped between two of
    // these leaves no record that points into an emptied file.
    if (!archive_file_->truncate()) {
      log_message(kToScreen, kError, "Could not open Archive Database File '%s'",
                  platform::shown_path(env_, archive_file_path_).c_str());
      return false;
    }
    if (!directory_file_->truncate()) {
      log_message(kToScreen, kError, "Could not open Directory Database File '%s'",
                  platform::shown_path(env_, directory_file_path_).c_str());
      return false;
    }
    if (!contents_file_->truncate()) {
      log_message(kToScreen, kError, "Could not open Archive Contents Database File '%s'",
                  platform::shown_path(env_, contents_file_path_).c_str());
      return false;
    }
    // A build tries every file again: what the last run could not index is
    // forgotten with the archives it did index.
    if (env_.exists_as_written(platform::to_native(unreadable_file_path_)) &&
        !env_.open_file(unreadable_file_path_, platform::OpenMode::kCreate)) {
      log_message(kToScreen, kError, "Could not write to file '%s'",
                  platform::shown_path(env_, unreadable_file_path_).c_str());
      return false;
    }
    return true;
  }
  load_unreadable_archives();
  if (!load_archive_list() || !load_directory_list()) return false;
  if (contents == ContentsLoad::kChecked) return check_contents_database();
  return contents == ContentsLoad::kByStage || load_contents_database(nullptr);
}

bool Database::close() {
  bool written = write_appends();
  if (directory_file_ && !directory_file_->flush()) {
    log_message(kToScreen, kError, "Could not write to file '%s'",
                platform::shown_path(env_, directory_file_path_).c_str());
    written = false;
  }
  directory_file_.reset();
  archive_file_.reset();
  contents_file_.reset();
  return written;
}

bool Database::write_directory_records() {
  const char* path = directory_file_path_.c_str();
  uint8_t bytes[kDirectoryRecordSize];
  for (FileSectionDefinition& section : definition_.sections) {
    if (!tell_position(*directory_file_, &section.record_position)) {
      log_message(kToScreen, kError, "Could not get address in file '%s'",
                  platform::shown_path(env_, path).c_str());
      return false;
    }
    DirectoryRecord record;
    copy_to_field(record.filesbbs_path, kPathFieldSize, section.filesbbs_path);
    copy_to_field(record.directory, kPathFieldSize, section.directory);
    record.record_position = section.record_position;
    encode_directory_record(record, bytes);
    directory_list_.push_back(record);
    if (!directory_file_->write(bytes, sizeof bytes)) {
      log_message(kToScreen, kError, "Could not write to file '%s'",
                  platform::shown_path(env_, path).c_str());
      return false;
    }
  }
  build_directory_index();
  if (!directory_file_->flush()) {
    log_message(kToScreen, kError, "Could not write to file '%s'",
                platform::shown_path(env_, path).c_str());
    return false;
  }
  return true;
}

bool Database::append_archive(ArchiveRecord* record, const std::vector<ContentsRecord>& members) {
  return append_records(record, members.size(), [&](uint8_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i)
      encode_contents_record(members[i], out + i * kContentsRecordSize);
  });
}

bool Database::append_encoded_archive(ArchiveRecord* record, const uint8_t* encoded,
                                      size_t encoded_count) {
  return append_records(record, encoded_count, [&](uint8_t* out, size_t count) {
    std::memcpy(out, encoded, count * kContentsRecordSize);
  });
}

template <typename Encode>
bool Database::append_records(ArchiveRecord* record, size_t available, Encode encode) {
  const char* contents_path = contents_file_path_.c_str();
  const char* archive_path = archive_file_path_.c_str();

  // The files' ends are found once; the appends then keep them.
  if (contents_end_ < 0) {
    if (!contents_file_->seek_end()) {
      log_message(kToScreen, kError, "Could not seek in contents database '%s'",
                  platform::shown_path(env_, contents_path).c_str());
      return false;
    }
    contents_end_ = contents_file_->tell();
  }
  if (contents_end_ < 0 ||
      !as_position(contents_end_ + static_cast<int64_t>(appended_members_.size()),
                   &record->contents_position)) {
    log_message(kToScreen, kError, "Could not get address position in file '%s'",
                platform::shown_path(env_, contents_path).c_str());
    return false;
  }
  // A record must never claim members that were not written after it.
  if (record->member_count < 0 || static_cast<size_t>(record->member_count) > available) {
    log_message(kToScreen, kError,
                "Could not write to contents database '%s'.  Database may have to be re-built.",
                platform::shown_path(env_, contents_path).c_str());
    return false;
  }

  if (archive_end_ < 0) {
    if (!seek_after_whole_records(*archive_file_, kArchiveRecordSize)) {
      log_message(kToScreen, kError, "Could not seek in archive database '%s'",
                  platform::shown_path(env_, archive_path).c_str());
      return false;
    }
    archive_end_ = archive_file_->tell();
  }
  if (archive_end_ < 0 ||
      !as_position(archive_end_ + static_cast<int64_t>(appended_records_.size()),
                   &record->record_position)) {
    log_message(kToScreen, kError,
                "Could not get address in file '%s'.  Database may have to be re-built.",
                platform::shown_path(env_, archive_path).c_str());
    return false;
  }

  size_t count = static_cast<size_t>(record->member_count);
  size_t at = appended_members_.size();
  appended_members_.resize(at + count * kContentsRecordSize);
  encode(appended_members_.data() + at, count);
  at = appended_records_.size();
  appended_records_.resize(at + kArchiveRecordSize);
  encode_archive_record(*record, appended_records_.data() + at);
  ++appended_archives_;
  if (appended_archives_ >= kAppendsPerWrite ||
      appended_members_.size() >= kAppendedBytesPerWrite) {
    return write_appends();
  }
  return true;
}

bool Database::write_appends() {
  if (appended_archives_ == 0) return true;
  const char* contents_path = contents_file_path_.c_str();
  const char* archive_path = archive_file_path_.c_str();
  bool written = false;
  // The members reach the file before the records that point at them, so
  // that a run stopped at any moment never leaves a record without them.
  // Each write starts where the appends end: a read or a rewrite may have
  // moved the file's position since.
  if (!contents_file_->seek(contents_end_)) {
    log_message(kToScreen, kError, "Could not seek in contents database '%s'",
                platform::shown_path(env_, contents_path).c_str());
  } else if (!contents_file_->write(appended_members_.data(), appended_members_.size()) ||
             !contents_file_->flush()) {
    log_message(kToScreen, kError,
                "Could not write to contents database '%s'.  Database may have to be re-built.",
                platform::shown_path(env_, contents_path).c_str());
  } else if (!archive_file_->seek(archive_end_)) {
    log_message(kToScreen, kError, "Could not seek in archive database '%s'",
                platform::shown_path(env_, archive_path).c_str());
  } else if (!archive_file_->write(appended_records_.data(), appended_records_.size()) ||
             !archive_file_->flush()) {
    log_message(kToScreen, kError,
                "Could not write to archive database '%s'.  Database may have to be re-built.",
                platform::shown_path(env_, archive_path).c_str());
  } else {
    written = true;
  }
  if (written) {
    contents_end_ += static_cast<int64_t>(appended_members_.size());
    archive_end_ += static_cast<int64_t>(appended_records_.size());
  } else {
    // A failed write may have left a piece at either end: the next append
    // finds the ends anew (the archive file's on its record grid).
    contents_end_ = -1;
    archive_end_ = -1;
  }
  appended_members_.clear();
  appended_records_.clear();
  appended_archives_ = 0;
  return written;
}

bool Database::rewrite_archive_record(const ArchiveRecord& record) {
  if (!write_appends()) return false;
  const char* path = archive_file_path_.c_str();
  // A damaged position must not write a record outside the file's records.
  int64_t end = archive_file_->seek_end() ? archive_file_->tell() : -1;
  if (end < 0 || record.record_position < 0 ||
      record.record_position + static_cast<int64_t>(kArchiveRecordSize) > end ||
      !archive_file_->seek(record.record_position)) {
    log_message(kToScreen, kError, "Could not seek in archive database '%s'",
                platform::shown_path(env_, path).c_str());
    return false;
  }
  uint8_t bytes[kArchiveRecordSize];
  encode_archive_record(record, bytes);
  if (!archive_file_->write(bytes, sizeof bytes) || !archive_file_->flush()) {
    log_message(kToScreen, kError,
                "Could not write to archive database '%s'.  Database may have to be re-built.",
                platform::shown_path(env_, path).c_str());
    return false;
  }
  return true;
}

bool Database::read_archive_record(ArchiveRecord* record, int64_t position) {
  if (!write_appends()) return false;
  const char* path = archive_file_path_.c_str();
  if (!archive_file_->seek(position)) {
    log_message(kToScreen, kError, "Could not seek in archive database '%s'",
                platform::shown_path(env_, path).c_str());
    return false;
  }
  uint8_t bytes[kArchiveRecordSize];
  ArchiveRecord read;
  bool whole = archive_file_->read(bytes, sizeof bytes) == sizeof bytes;
  if (whole) decode_archive_record(bytes, &read);
  // A record is rewritten at the position it holds: one that names another
  // place than its own would be written over another record.
  if (!whole || read.record_position != position) {
    log_message(
        kToScreen, kError,
        "Could not read record from archive database '%s'.  Database may have to be re-built.",
        platform::shown_path(env_, path).c_str());
    return false;
  }
  *record = read;
  return true;
}

void Database::load_unreadable_archives() {
  unreadable_.clear();
  unreadable_file_size_ = -1;
  std::unique_ptr<platform::File> file =
      env_.open_file(unreadable_file_path_, platform::OpenMode::kRead);
  if (!file) return;
  unreadable_file_size_ = file->size();
  // A piece of a record at the end (a write cut short) is passed over: the
  // file it named is tried again.
  uint8_t bytes[kUnreadableRecordSize];
  while (file->read(bytes, sizeof bytes) == sizeof bytes) {
    UnreadableRecord record;
    decode_unreadable_record(bytes, &record);
    unreadable_.push_back(record);
  }
}

bool Database::write_unreadable_archives(std::vector<UnreadableRecord> records) {
  int64_t size = static_cast<int64_t>(records.size() * kUnreadableRecordSize);
  if (records == unreadable_ &&
      (unreadable_file_size_ == size || (unreadable_file_size_ < 0 && records.empty()))) {
    return true;
  }
  std::vector<uint8_t> bytes(records.size() * kUnreadableRecordSize);
  for (size_t i = 0; i < records.size(); ++i) {
    encode_unreadable_record(records[i], bytes.data() + i * kUnreadableRecordSize);
  }
  int error = 0;
  std::unique_ptr<platform::File> file =
      env_.open_file(unreadable_file_path_, platform::OpenMode::kCreate, &error);
  if (!file || !file->write(bytes.data(), bytes.size()) || !file->flush()) {
    log_message(kToScreen, kError, "Could not write to file '%s'",
                platform::shown_path(env_, unreadable_file_path_).c_str());
    if (file) error = file->last_error();
    log_os_error(error);
    return false;
  }
  unreadable_ = std::move(records);
  unreadable_file_size_ = size;
  return true;
}

}  // namespace dupsift
