#include "build/update.h"

#include <string>

#include "build/build.h"
#include "db/database.h"
#include "db/master_lists.h"
#include "driver/settings.h"
#include "driver/text.h"
#include "log/log.h"
#include "platform/platform.h"

namespace dupsift {
namespace {

// Marks every archive whose file is gone as deleted and takes it out of the
// master Archive List, keeping the order of the others. False when an
// archive's section is unknown; the archives dropped before it stay dropped.
bool drop_vanished_archives() {
  std::vector<ArchiveListEntry>& list = database().archive_list;
  size_t kept = 0;
  bool in_sync = true;
  size_t next = 0;
  for (; next < list.size(); ++next) {
    ArchiveListEntry& entry = list[next];
    const DirectoryRecord* directory = find_directory_record(entry.record);
    if (directory == nullptr) {
      log_message(1, 1, "Database out-of-sync.  Could not find directory entry for '%s'",
                  entry.record.name);
      in_sync = false;
      break;
    }
    std::string path = str_printf("%s\\%s", directory->directory, entry.record.name);
    if (settings().Debug != 0) print("Checking '%s'\n", path.c_str());
    if (platform::file_exists(path)) {
      if (kept != next) list[kept] = std::move(entry);
      ++kept;
      continue;
    }
    log_message(1, 1,
                "File '%s' is not accessible or no longer exists on disk.  Deleting from "
                "database.",
                path.c_str());
    entry.record.flags |= kArchiveDeleted;
    // A failed rewrite has been reported; the next update finds the archive
    // again.
    (void)rewrite_archive_record(entry.record);
  }
  // Entries not reached (after an out-of-sync stop) keep their places.
  for (; next < list.size(); ++next, ++kept) {
    if (kept != next) list[kept] = std::move(list[next]);
  }
  list.resize(kept);
  return in_sync;
}

}  // namespace

bool update_database() {
  log_message(1, 2, "Checking for obsolete entries in database");
  if (!drop_vanished_archives()) return false;
  build_archive_index();
  for (const FileSectionDefinition& section : database().current_database->sections) {
    log_message(1, 2, "Updating file section '%s' to database", section.directory.c_str());
    if (!scan_files_bbs(section, true)) return false;
  }
  return true;
}

}  // namespace dupsift
