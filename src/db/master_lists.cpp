// Loading the master lists from the database files, and their lookups.
#include <cerrno>
#include <cstring>
#include <functional>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "db/database.h"
#include "log/log.h"
#include "util/text.h"

namespace dupsift {
namespace {

// The text as a fixed field of `capacity` bytes would hold it.
std::string field_form(const std::string& text, size_t capacity) {
  size_t length = 0;
  while (length < text.size() && length < capacity - 1 && text[length] != '\0') ++length;
  return text.substr(0, length);
}

std::string name_in_section(const std::string& name, const std::string& directory) {
  std::string key = name;
  key.push_back('\0');
  key += directory;
  return key;
}

// Whether the run of members of `archive` lies inside a contents file of
// `file_size` bytes.
bool run_inside_file(const ArchiveRecord& archive, int64_t file_size) {
  if (archive.member_count < 0 || archive.contents_position < 0) return false;
  int64_t end = static_cast<int64_t>(archive.contents_position) +
                static_cast<int64_t>(archive.member_count) * kContentsRecordSize;
  return end <= file_size;
}

void report_damaged_run(const char* path, const std::string& name) {
  // clang-format off
  log_message(kToScreen, kError, "Could not read contents database '%s' for archive '%s'.  Database may have to be re-built.",
              path, name.c_str());
  // clang-format on
}

}  // namespace

int64_t Database::contents_file_size() {
  return contents_file_->seek_end() ? contents_file_->tell() : -1;
}

void Database::set_directory_list(std::vector<DirectoryRecord> list) {
  directory_list_ = std::move(list);
  build_directory_index();
  archive_index_valid_ = false;
}

void Database::build_directory_index() {
  directory_index_.clear();
  for (size_t i = 0; i < directory_list_.size(); ++i) {
    directory_index_.emplace(directory_list_[i].record_position, i);
  }
}

// Reads one archive's run of members, which lies inside the file. `next_position`, when given, is
// where the file stands after the previous run: runs lie one after another in the file, so loading
// them all seeks only where one does not follow the last.
Database::RunResult Database::read_member_run(const ArchiveRecord& archive,
                                              std::vector<ContentsRecord>* members,
                                              std::vector<uint8_t>* buffer,
                                              int64_t* next_position) {
  platform::File& file = *contents_file_;
  bool in_place = next_position != nullptr && *next_position == archive.contents_position;
  if (!in_place && !file.seek(archive.contents_position)) return RunResult::kSeekFailed;
  size_t count = static_cast<size_t>(archive.member_count);
  buffer->resize(count * kContentsRecordSize);
  members->assign(count, ContentsRecord{});
  if (next_position != nullptr) *next_position = -1;
  if (file.read(buffer->data(), buffer->size()) != buffer->size()) return RunResult::kShort;
  if (next_position != nullptr) {
    *next_position = archive.contents_position + static_cast<int64_t>(buffer->size());
  }
  for (size_t i = 0; i < count; ++i) {
    decode_contents_record(buffer->data() + i * kContentsRecordSize, &(*members)[i]);
  }
  return RunResult::kRead;
}

// read_member_run with its failures reported: a failed allocation with
// `allocation_message`, a failed seek with the seek message, a short run
// through `report_short`.
bool Database::read_run_reporting(const ArchiveListEntry& entry,
                                  std::vector<ContentsRecord>* members,
                                  std::vector<uint8_t>* buffer, int64_t* next_position,
                                  const char* allocation_message,
                                  const std::function<void()>& report_short) {
  RunResult result;
  try {
    result = read_member_run(entry.record, members, buffer, next_position);
  } catch (const std::bad_alloc&) {
    result = RunResult::kNoMemory;
  }
  if (result == RunResult::kRead) return true;
  report_run_fault(result, entry, allocation_message, report_short);
  return false;
}

// Reports a read_member_run that failed with `result`.
void Database::report_run_fault(RunResult result, const ArchiveListEntry& entry,
                                const char* allocation_message,
                                const std::function<void()>& report_short) {
  if (result == RunResult::kNoMemory) {
    log_message(kToScreen, kError, "%s", allocation_message);
    log_os_error(ENOMEM);
  } else if (result == RunResult::kSeekFailed) {
    log_message(kToScreen, kError, "Could not seek in contents database '%s' for archive '%s'",
                platform::shown_path(env_, contents_file_path_).c_str(),
                entry.record.name_text().c_str());
  } else {
    report_short();
  }
}

bool Database::load_archive_list() {
  archive_index_valid_ = false;
  archive_list_.clear();
  // Room for every record at once, so that a million entries are not
  // copied as the list grows.
  int64_t file_size = archive_file_->seek_end() ? archive_file_->tell() : -1;
  if (!archive_file_->seek(0)) {
    log_message(kToScreen, kError, "Could not seek in archive database '%s'",
                platform::shown_path(env_, archive_file_path_).c_str());
    return false;
  }
  try {
    if (file_size > 0) archive_list_.reserve(static_cast<size_t>(file_size) / kArchiveRecordSize);
    uint8_t bytes[kArchiveRecordSize];
    // A trailing piece shorter than a record is not a record.
    for (int64_t offset = 0; archive_file_->read(bytes, sizeof bytes) == sizeof bytes;
         offset += kArchiveRecordSize) {
      ArchiveListEntry entry;
      decode_archive_record(bytes, &entry.record);
      if (entry.record.deleted()) continue;
      // The record is rewritten (and found by PURGE) at the position it
      // holds; one that names another place would overwrite another record.
      if (entry.record.record_position != offset) {
        log_message(
            kToScreen, kError,
            "Could not read record from archive database '%s'.  Database may have to be re-built.",
            platform::shown_path(env_, archive_file_path_).c_str());
        return false;
      }
      archive_list_.push_back(std::move(entry));
    }
  } catch (const std::bad_alloc&) {
    log_message(kToScreen, kError, "Memory allocation error on master Archive List");
    log_os_error(ENOMEM);
    return false;
  }
  log_message(kToScreen, kProgress, "Loaded %d archive definitions from Database '%s'",
              static_cast<int>(archive_list_.size()), definition_.name.c_str());
  return true;
}

bool Database::load_directory_list() {
  const char* path = directory_file_path_.c_str();
  directory_list_.clear();
  if (!directory_file_->seek(0)) {
    log_message(kToScreen, kError, "Could not seek in directory database '%s'",
                platform::shown_path(env_, path).c_str());
    return false;
  }
  // The first record of each directory, as a walk from the start finds it.
  std::unordered_map<std::string, int32_t> first_by_directory;
  try {
    uint8_t bytes[kDirectoryRecordSize];
    while (directory_file_->read(bytes, sizeof bytes) == sizeof bytes) {
      DirectoryRecord record;
      decode_directory_record(bytes, &record);
      directory_list_.push_back(record);
      first_by_directory.emplace(record.directory_text(), record.record_position);
    }

    for (FileSectionDefinition& section : definition_.sections) {
      std::string directory = field_form(section.directory, kPathFieldSize);
      auto found = first_by_directory.find(directory);
      if (found != first_by_directory.end()) {
        section.record_position = found->second;
        continue;
      }
      log_message(kToScreen, kProgress, "Adding newly configured section '%s'",
                  platform::shown_path(env_, section.directory).c_str());
      DirectoryRecord record;
      copy_to_field(record.filesbbs_path, kPathFieldSize, section.filesbbs_path);
      copy_to_field(record.directory, kPathFieldSize, section.directory);
      directory_list_.push_back(record);
      if (!seek_after_whole_records(*directory_file_, kDirectoryRecordSize)) {
        log_message(kToScreen, kError, "Could not seek in directory database '%s'",
                    platform::shown_path(env_, path).c_str());
        return false;
      }
      int64_t position = directory_file_->tell();
      if (position < 0 || position > INT32_MAX) {
        log_message(kToScreen, kError, "Could not get address position in file '%s'",
                    platform::shown_path(env_, path).c_str());
        return false;
      }
      section.record_position = static_cast<int32_t>(position);
      directory_list_.back().record_position = section.record_position;
      encode_directory_record(directory_list_.back(), bytes);
      // Flushed at once: archives appended later in the run point at it.
      if (!directory_file_->write(bytes, sizeof bytes) || !directory_file_->flush()) {
        log_message(kToScreen, kError, "Could not write to file '%s'",
                    platform::shown_path(env_, path).c_str());
        return false;
      }
      first_by_directory.emplace(directory, section.record_position);
    }
  } catch (const std::bad_alloc&) {
    log_message(kToScreen, kError, "Memory allocation error on master Directory List");
    log_os_error(ENOMEM);
    return false;
  }
  build_directory_index();
  return true;
}

bool Database::load_contents_database(ContentsLoadObserver* observer) {
  const char* path = contents_file_path_.c_str();
  log_message(kToScreen, kProgress, "Loading Contents Database '%s' into memory.  Please wait.",
              definition_.name.c_str());
  // Entries loaded already (a database made in memory) need no file.
  size_t count = archive_list_.size();
  size_t first_to_read = 0;
  while (first_to_read < count && archive_list_[first_to_read].members_loaded) ++first_to_read;
  int64_t file_size = first_to_read < count ? contents_file_size() : 0;
  // The first run that lies outside the file ends the load. It is found
  // before any entry is handed over, so that a stage listing the entries
  // as they come shows nothing of a damaged database, as when the load
  // comes first; the runs before it are still read, for the fault that
  // reading one of them would report first.
  size_t damaged = first_to_read;
  while (damaged < count && (archive_list_[damaged].members_loaded ||
                             run_inside_file(archive_list_[damaged].record, file_size))) {
    ++damaged;
  }
  if (damaged < count) observer = nullptr;
  std::vector<uint8_t> buffer;
  int64_t next_position = -1;
  for (size_t index = 0; index < damaged; ++index) {
    ArchiveListEntry& entry = archive_list_[index];
    if (!entry.members_loaded) {
      auto report_short = [&] {
        report_damaged_run(platform::shown_path(env_, path).c_str(), entry.record.name_text());
      };
      RunResult result;
      try {
        result = read_member_run(entry.record, &entry.members, &buffer, &next_position);
      } catch (const std::bad_alloc&) {
        result = RunResult::kNoMemory;
      }
      if (result != RunResult::kRead) {
        entry.members.clear();
        if (observer != nullptr) observer->before_fault();
        report_run_fault(result, entry, "Memory allocation error on Contents Database",
                         report_short);
        return false;
      }
      entry.members_loaded = true;
    }
    if (observer != nullptr && !observer->loaded(index)) return true;
  }
  if (damaged < count) {
    report_damaged_run(platform::shown_path(env_, path).c_str(),
                       archive_list_[damaged].record.name_text());
    return false;
  }
  return true;
}

bool Database::check_contents_database() {
  log_message(kToScreen, kProgress, "Loading Contents Database '%s' into memory.  Please wait.",
              definition_.name.c_str());
  int64_t file_size = archive_list_.empty() ? 0 : contents_file_size();
  for (const ArchiveListEntry& entry : archive_list_) {
    if (entry.members_loaded || run_inside_file(entry.record, file_size)) continue;
    report_damaged_run(platform::shown_path(env_, contents_file_path_).c_str(),
                       entry.record.name_text());
    return false;
  }
  return true;
}

const DirectoryRecord* Database::find_directory_record(const ArchiveRecord& archive) const {
  auto it = directory_index_.find(archive.directory_position);
  return it == directory_index_.end() ? nullptr : &directory_list_[it->second];
}

int Database::longest_directory_length() const {
  size_t longest = 0;
  for (const DirectoryRecord& record : directory_list_) {
    longest = std::max(longest, record.directory_text().size());
  }
  return longest == 0 ? 2 : static_cast<int>(longest);
}

bool Database::get_archive_members(ArchiveListEntry& entry,
                                   const std::vector<ContentsRecord>** members) {
  if (!entry.members_loaded) {
    std::vector<ContentsRecord> read;
    if (!read_archive_members(entry, &read)) return false;
    entry.members = std::move(read);
    entry.members_loaded = true;
  }
  *members = &entry.members;
  return true;
}

bool Database::read_archive_members(const ArchiveListEntry& entry,
                                    std::vector<ContentsRecord>* members) {
  // Members appended in this run are read from the file, where they must be.
  if (!write_appends()) return false;
  const char* path = contents_file_path_.c_str();
  auto report_damage = [this, path] {
    log_message(kToScreen, kError,
                "Could not read contents database '%s'.  Database may have to be re-built.",
                platform::shown_path(env_, path).c_str());
  };
  if (!run_inside_file(entry.record, contents_file_size())) {
    report_damage();
    return false;
  }
  std::vector<uint8_t> buffer;
  std::vector<ContentsRecord> read;
  if (!read_run_reporting(entry, &read, &buffer, nullptr,
                          "Memory allocation error on Archive Listing Contents", report_damage)) {
    return false;
  }
  *members = std::move(read);
  return true;
}

void Database::build_archive_index() {
  present_archives_.clear();
  out_of_sync_names_.clear();
  for (const ArchiveListEntry& entry : archive_list_) {
    std::string name = entry.record.name_text();
    // The walk for this name stops at its first entry without a directory.
    if (out_of_sync_names_.count(name) != 0) continue;
    const DirectoryRecord* record = find_directory_record(entry.record);
    if (record == nullptr) {
      out_of_sync_names_.insert(name);
    } else {
      present_archives_.insert(name_in_section(name, record->directory_text()));
    }
  }
  archive_index_valid_ = true;
}

bool Database::archive_in_section(const std::string& name, const FileSectionDefinition& section,
                                  bool report_out_of_sync) {
  if (!archive_index_valid_) build_archive_index();
  // The name as the record would hold it, so that a name cut to its field
  // is found again.
  std::string stored_name = field_form(name, kNameFieldSize);
  std::string directory = field_form(section.directory, kPathFieldSize);
  if (present_archives_.count(name_in_section(stored_name, directory)) != 0) return true;
  if (report_out_of_sync && out_of_sync_names_.count(stored_name) != 0) {
    log_message(kToScreen, kError, "Database out-of-sync.  Could not find directory entry for '%s'",
                stored_name.c_str());
  }
  return false;
}

}  // namespace dupsift
