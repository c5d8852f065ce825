/*
 * Fills a database from the FILES.BBS lists of its sections. build_database writes the directory
 * records and then scans section by section; scan_files_bbs picks the entry lines that an archiver
 * matches, and add_archive stats, lists and appends each one. Trouble with a single list or
 * archive is logged and passed over with a true result, while a failed database write returns
 * false through every level and ends the run. update_database enters at scan_files_bbs with
 * `updating` set, after it has called build_archive_index.
 */
#include "build/build.h"

#include <cstdio>
#include <limits>
#include <vector>

#include "build/files_bbs.h"
#include "db/database.h"
#include "db/master_lists.h"
#include "driver/settings.h"
#include "driver/text.h"
#include "listing/archiver.h"
#include "log/log.h"

namespace dupsift {
namespace {

// The most members an archive record can count.
constexpr size_t kMaxMembers = std::numeric_limits<int16_t>::max();

// Keeps a large size from wrapping negative: 3,000,000,000 bytes are recorded as 2,147,483,647.
int32_t clamp_to_int32(int64_t value) {
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

// Called before the member list is cut to kMaxMembers and before append_archive, so it shows the
// full list and a record that has not been appended yet.
void print_debug_archive(const ArchiveRecord& record, const std::vector<ContentsRecord>& members) {
  print("Archive=%-12s | %7d | %02d/%02d/%04d %02d:%02d:%02d, do: %7d co: %7d\n", record.name,
        record.size, record.month, record.day, record.year, record.hour, record.minute,
        record.second, record.directory_position, record.contents_position);
  for (const ContentsRecord& member : members) {
    print("        %-12s | %7d | %02d/%02d/%04d %02d:%02d:%02d\n", member.name, member.size,
          member.month, member.day, member.year, member.hour, member.minute, member.second);
  }
}

// Lists one archive and appends it with its members. An archive that cannot
// be indexed is reported and left out; false only when the database could
// not be written.
bool add_archive(const std::string& name, const FileSectionDefinition& section,
                 const ArchiverDefinition& archiver) {
  ArchiveRecord record;
  std::string path = str_printf("%s\\%s", section.directory.c_str(), name.c_str());

  platform::FileInfo info;
  // The reason has been logged already; true lets the scan go on with the next entry.
  if (!query_file_info(path, &info)) return true;

  // scan_files_bbs has refused names of kNameFieldSize characters or more, so the name and its
  // terminator fit.
  copy_to_field(record.name, sizeof record.name, name);
  record.size = clamp_to_int32(info.size);
  record.year = static_cast<int16_t>(info.last_write.year);
  record.month = static_cast<int16_t>(info.last_write.month);
  record.day = static_cast<int16_t>(info.last_write.day);
  record.hour = static_cast<int16_t>(info.last_write.hour);
  record.minute = static_cast<int16_t>(info.last_write.minute);
  record.second = static_cast<int16_t>(info.last_write.second);
  record.directory_position = section.record_position;

  std::vector<ContentsRecord> members;
  if (!list_archive(path, archiver, &members)) return true;

  if (settings().Debug >= 3) print_debug_archive(record, members);

  // This must come before the cast to int16_t below: 40,000 members would otherwise be counted as
  // -25,536.
  if (members.size() > kMaxMembers) {
    log_message(1, 1, "Archive '%s' holds more than %d files; only the first %d are kept",
                path.c_str(), static_cast<int>(kMaxMembers), static_cast<int>(kMaxMembers));
    members.resize(kMaxMembers);
  }
  record.member_count = static_cast<int16_t>(members.size());
  if (members.empty()) {
    log_message(1, 1,
                "No valid files found in archive '%s'.  Archive is either corrupt, or internal "
                "files have invalid dates.",
                path.c_str());
    return true;
  }
  return append_archive(&record, members);
}

}  // namespace

// `opened` separates the two failures: a file that could not be opened gets the plain message, and
// only a failed query after that also logs the system error.
bool query_file_info(const std::string& path, platform::FileInfo* info) {
  int error = 0;
  bool opened = false;
  if (platform::query_file_info(path, info, &error, &opened)) return true;
  if (!opened) {
    log_message(1, 1, "File '%s' does not exist or is not accessible", path.c_str());
    return false;
  }
  log_message(1, 1, "Could not get file information for file '%s'", path.c_str());
  log_os_error(error);
  return false;
}

bool scan_files_bbs(const FileSectionDefinition& section, bool updating) {
  const Settings& s = settings();
  auto list = platform::File::open(section.filesbbs_path, platform::OpenMode::kRead);
  if (!list) {
    log_message(1, 1, "Could not open FILES.BBS file '%s' -- skipping.",
                section.filesbbs_path.c_str());
    return true;
  }
  std::string line;
  while (list->read_line(&line, kFilesBbsPiece)) {
    if (!is_entry_line(line)) continue;
    std::string name = entry_name(line);
    int archiver = 0;
    if (!find_archiver(name, &archiver)) continue;
    // The field needs one byte for the terminator, so a name of exactly kNameFieldSize characters
    // is already too long. Skipping it avoids storing a cut name that no longer matches the file.
    if (name.size() >= kNameFieldSize) {
      log_message(1, 1, "File name '%s' is longer than %d characters -- skipping.", name.c_str(),
                  static_cast<int>(kNameFieldSize - 1));
      continue;
    }
    if (updating) {
      if (archive_in_section(name, section)) continue;
      log_message(0, 3, "Adding file '%s\\%s' to database", section.directory.c_str(),
                  name.c_str());
    }
    if (s.Quiet == 0) {
      // The line ends in a carriage return, so the next name overwrites it and the blanks cover
      // the rest of a longer name before it. Without a newline the flush is needed to make it
      // appear.
      print("Adding file %s            \r", name.c_str());
      std::fflush(stdout);
    }
    if (!add_archive(name, section, configuration().archiver_definitions[archiver])) return false;
  }
  if (s.Quiet == 0) print("\n");
  return true;
}

bool build_database() {
  DatabaseDefinition* current = database().current_database;
  // The directory records come first because each archive record takes its section's
  // record_position.
  if (!write_directory_records(current->sections)) return false;
  for (const FileSectionDefinition& section : current->sections) {
    log_message(1, 2, "Adding file section '%s' to database", section.directory.c_str());
    if (!scan_files_bbs(section, false)) return false;
  }
  return true;
}

}  // namespace dupsift
