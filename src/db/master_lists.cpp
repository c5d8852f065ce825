// The master lists and their lookups.
//
// The lookups answer exactly as a walk of the lists from their start would,
// but from hash indexes so that a run over many archives stays linear:
//
// - find_directory_record keeps, for each record_position, the first record
//   of the master Directory List that holds it. The index is rebuilt when
//   the list has changed since it was made, and a miss is confirmed by a
//   walk of the list.
// - archive_in_section keeps what the walk of the master Archive List meets
//   for a name: the section directories of the entries of that name before
//   the first one whose directory record is missing (those answer present),
//   and whether such an entry exists (every other directory then answers
//   with the out-of-sync message). It is built once the list is final for
//   the run, or on first use, and again when the list has changed in size.
#include "db/master_lists.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "driver/text.h"
#include "log/log.h"

namespace dupsift {
namespace {

// The text as a fixed field of `capacity` bytes would hold it.
std::string field_form(const std::string& text, size_t capacity) {
  size_t length = 0;
  while (length < text.size() && length < capacity - 1 && text[length] != '\0') ++length;
  return text.substr(0, length);
}

struct DirectoryIndex {
  bool valid = false;
  size_t size = 0;
  const DirectoryRecord* data = nullptr;
  std::unordered_map<int32_t, size_t> first_by_position;
};

DirectoryIndex& directory_index() {
  static DirectoryIndex index;
  return index;
}

void build_directory_index() {
  const std::vector<DirectoryRecord>& list = database().directory_list;
  DirectoryIndex& index = directory_index();
  index.first_by_position.clear();
  for (size_t i = 0; i < list.size(); ++i) {
    index.first_by_position.emplace(list[i].record_position, i);
  }
  index.size = list.size();
  index.data = list.data();
  index.valid = true;
}

const DirectoryRecord* lookup_directory(int32_t position) {
  const std::vector<DirectoryRecord>& list = database().directory_list;
  DirectoryIndex& index = directory_index();
  auto it = index.first_by_position.find(position);
  if (it == index.first_by_position.end()) return nullptr;
  if (it->second >= list.size() || list[it->second].record_position != position) return nullptr;
  return &list[it->second];
}

struct ArchiveIndex {
  bool valid = false;
  size_t size = 0;
  // name + '\0' + directory for each archive that answers present.
  std::unordered_set<std::string> present;
  // Names whose walk meets an entry without a directory record.
  std::unordered_set<std::string> out_of_sync;
};

ArchiveIndex& archive_index() {
  static ArchiveIndex index;
  return index;
}

std::string name_in_section(const std::string& name, const std::string& directory) {
  std::string key = name;
  key.push_back('\0');
  key += directory;
  return key;
}

void invalidate_indexes() {
  directory_index().valid = false;
  archive_index().valid = false;
}

// Whether the run of members of `archive` lies inside a contents file of
// `file_size` bytes.
bool run_inside_file(const ArchiveRecord& archive, int64_t file_size) {
  if (archive.member_count < 0 || archive.contents_position < 0) return false;
  int64_t end = static_cast<int64_t>(archive.contents_position) +
                static_cast<int64_t>(archive.member_count) * kContentsRecordSize;
  return end <= file_size;
}

int64_t contents_file_size() {
  platform::File& file = *database().contents_file;
  return file.seek_end() ? file.tell() : -1;
}

void report_damaged_run(const char* path, const std::string& name) {
  // clang-format off
  log_message(1, 1, "Could not read contents database '%s' for archive '%s'.  Database may have to be re-built.",
              path, name.c_str());
  // clang-format on
}

enum class RunResult { kRead, kSeekFailed, kShort };

// Reads the archive's run of members, which lies inside the file.
// Reads one archive's run of members. `next_position`, when given, is where
// the file stands after the previous run: runs lie one after another in the
// file, so loading them all seeks only where one does not follow the last.
RunResult read_member_run(const ArchiveRecord& archive, std::vector<ContentsRecord>* members,
                          std::vector<uint8_t>* buffer, int64_t* next_position = nullptr) {
  platform::File& file = *database().contents_file;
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
bool read_run_reporting(const ArchiveListEntry& entry, std::vector<ContentsRecord>* members,
                        std::vector<uint8_t>* buffer, int64_t* next_position,
                        const char* allocation_message, const std::function<void()>& report_short) {
  RunResult result;
  try {
    result = read_member_run(entry.record, members, buffer, next_position);
  } catch (const std::bad_alloc&) {
    log_message(1, 1, "%s", allocation_message);
    log_os_error(ENOMEM);
    return false;
  }
  if (result == RunResult::kSeekFailed) {
    log_message(1, 1, "Could not seek in contents database '%s' for archive '%s'",
                database().contents_file_path.c_str(), entry.record.name_text().c_str());
    return false;
  }
  if (result == RunResult::kShort) {
    report_short();
    return false;
  }
  return true;
}

}  // namespace

bool load_archive_list() {
  OpenDatabase& db = database();
  invalidate_indexes();
  db.archive_list.clear();
  if (!db.archive_file->seek(0)) {
    log_message(1, 1, "Could not seek in archive database '%s'", db.archive_file_path.c_str());
    return false;
  }
  try {
    uint8_t bytes[kArchiveRecordSize];
    // A trailing piece shorter than a record is not a record.
    for (int64_t offset = 0; db.archive_file->read(bytes, sizeof bytes) == sizeof bytes;
         offset += kArchiveRecordSize) {
      ArchiveListEntry entry;
      decode_archive_record(bytes, &entry.record);
      if (entry.record.deleted()) continue;
      // The record is rewritten (and found by PURGE) at the position it
      // holds; one that names another place would overwrite another record.
      if (entry.record.record_position != offset) {
        log_message(
            1, 1,
            "Could not read record from archive database '%s'.  Database may have to be re-built.",
            db.archive_file_path.c_str());
        return false;
      }
      db.archive_list.push_back(std::move(entry));
    }
  } catch (const std::bad_alloc&) {
    log_message(1, 1, "Memory allocation error on master Archive List");
    log_os_error(ENOMEM);
    return false;
  }
  log_message(1, 2, "Loaded %d archive definitions from Database '%s'",
              static_cast<int>(db.archive_list.size()), db.current_database->name.c_str());
  return true;
}

bool load_directory_list() {
  OpenDatabase& db = database();
  const char* path = db.directory_file_path.c_str();
  invalidate_indexes();
  db.directory_list.clear();
  if (!db.directory_file->seek(0)) {
    log_message(1, 1, "Could not seek in directory database '%s'", path);
    return false;
  }
  // The first record of each directory, as a walk from the start finds it.
  std::unordered_map<std::string, int32_t> first_by_directory;
  try {
    uint8_t bytes[kDirectoryRecordSize];
    while (db.directory_file->read(bytes, sizeof bytes) == sizeof bytes) {
      DirectoryRecord record;
      decode_directory_record(bytes, &record);
      db.directory_list.push_back(record);
      first_by_directory.emplace(record.directory_text(), record.record_position);
    }

    for (FileSectionDefinition& section : db.current_database->sections) {
      std::string directory = field_form(section.directory, kPathFieldSize);
      auto found = first_by_directory.find(directory);
      if (found != first_by_directory.end()) {
        section.record_position = found->second;
        continue;
      }
      log_message(1, 2, "Adding newly configured section '%s'", section.directory.c_str());
      DirectoryRecord record;
      copy_to_field(record.filesbbs_path, kPathFieldSize, section.filesbbs_path);
      copy_to_field(record.directory, kPathFieldSize, section.directory);
      db.directory_list.push_back(record);
      if (!seek_after_whole_records(*db.directory_file, kDirectoryRecordSize)) {
        log_message(1, 1, "Could not seek in directory database '%s'", path);
        return false;
      }
      int64_t position = db.directory_file->tell();
      if (position < 0 || position > INT32_MAX) {
        log_message(1, 1, "Could not get address position in file '%s'", path);
        return false;
      }
      section.record_position = static_cast<int32_t>(position);
      db.directory_list.back().record_position = section.record_position;
      encode_directory_record(db.directory_list.back(), bytes);
      // Flushed at once: archives appended later in the run point at it.
      if (!db.directory_file->write(bytes, sizeof bytes) || !db.directory_file->flush()) {
        log_message(1, 1, "Could not write to file '%s'", path);
        return false;
      }
      first_by_directory.emplace(directory, section.record_position);
    }
  } catch (const std::bad_alloc&) {
    log_message(1, 1, "Memory allocation error on master Directory List");
    log_os_error(ENOMEM);
    return false;
  }
  return true;
}

bool load_contents_database() {
  OpenDatabase& db = database();
  const char* path = db.contents_file_path.c_str();
  log_message(1, 2, "Loading Contents Database '%s' into memory.  Please wait.",
              db.current_database->name.c_str());
  int64_t file_size = contents_file_size();
  std::vector<uint8_t> buffer;
  int64_t next_position = -1;
  for (ArchiveListEntry& entry : db.archive_list) {
    std::string name = entry.record.name_text();
    if (!run_inside_file(entry.record, file_size)) {
      report_damaged_run(path, name);
      return false;
    }
    if (!read_run_reporting(entry, &entry.members, &buffer, &next_position,
                            "Memory allocation error on Contents Database",
                            [&] { report_damaged_run(path, name); })) {
      entry.members.clear();
      return false;
    }
    entry.members_loaded = true;
  }
  return true;
}

const DirectoryRecord* find_directory_record(const ArchiveRecord& archive) {
  const std::vector<DirectoryRecord>& list = database().directory_list;
  DirectoryIndex& index = directory_index();
  if (!index.valid || index.size != list.size() || index.data != list.data()) {
    build_directory_index();
  }
  if (const DirectoryRecord* record = lookup_directory(archive.directory_position)) return record;
  // A miss is rare (a database out of sync); confirm it with the walk in
  // case the list was changed in place since the index was made.
  for (const DirectoryRecord& record : list) {
    if (record.record_position == archive.directory_position) {
      build_directory_index();
      return &record;
    }
  }
  return nullptr;
}

const char* find_archive_directory(const ArchiveRecord& archive) {
  const DirectoryRecord* record = find_directory_record(archive);
  return record == nullptr ? nullptr : record->directory;
}

int longest_directory_length() {
  size_t longest = 0;
  for (const DirectoryRecord& record : database().directory_list) {
    longest = std::max(longest, record.directory_text().size());
  }
  return longest == 0 ? 2 : static_cast<int>(longest);
}

bool get_archive_members(ArchiveListEntry& entry, const std::vector<ContentsRecord>** members) {
  if (!entry.members_loaded) {
    std::vector<ContentsRecord> read;
    if (!read_archive_members(entry, &read)) return false;
    entry.members = std::move(read);
    entry.members_loaded = true;
  }
  *members = &entry.members;
  return true;
}

bool read_archive_members(const ArchiveListEntry& entry, std::vector<ContentsRecord>* members) {
  const char* path = database().contents_file_path.c_str();
  auto report_damage = [path] {
    log_message(1, 1, "Could not read contents database '%s'.  Database may have to be re-built.",
                path);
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

void build_archive_index() {
  const std::vector<ArchiveListEntry>& list = database().archive_list;
  ArchiveIndex& index = archive_index();
  index.present.clear();
  index.out_of_sync.clear();
  for (const ArchiveListEntry& entry : list) {
    std::string name = entry.record.name_text();
    // The walk for this name stops at its first entry without a directory.
    if (index.out_of_sync.count(name) != 0) continue;
    const DirectoryRecord* record = find_directory_record(entry.record);
    if (record == nullptr) {
      index.out_of_sync.insert(name);
    } else {
      index.present.insert(name_in_section(name, record->directory_text()));
    }
  }
  index.size = list.size();
  index.valid = true;
}

bool archive_in_section(const std::string& name, const FileSectionDefinition& section,
                        bool report_out_of_sync) {
  ArchiveIndex& index = archive_index();
  if (!index.valid || index.size != database().archive_list.size()) build_archive_index();
  // The name as the record would hold it, so that a name cut to its field
  // is found again.
  std::string stored_name = field_form(name, kNameFieldSize);
  std::string directory = field_form(section.directory, kPathFieldSize);
  if (index.present.count(name_in_section(stored_name, directory)) != 0) return true;
  if (report_out_of_sync && index.out_of_sync.count(stored_name) != 0) {
    log_message(1, 1, "Database out-of-sync.  Could not find directory entry for '%s'",
                stored_name.c_str());
  }
  return false;
}

}  // namespace dupsift
