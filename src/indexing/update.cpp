#include "indexing/update.h"

#include <string>

#include "config/settings.h"
#include "db/database.h"
#include "indexing/build.h"
#include "log/log.h"
#include "platform/platform.h"
#include "util/text.h"

namespace dupsift {
namespace {

// Marks every archive whose file is gone as deleted and takes it out of the
// master Archive List, keeping the order of the others. False when an
// archive's section is unknown; the archives dropped before it stay dropped.
bool drop_vanished_archives(const Settings& settings, Database& database) {
  std::vector<ArchiveListEntry>& list = database.changeable_archive_list();
  size_t kept = 0;
  bool in_sync = true;
  size_t next = 0;
  for (; next < list.size(); ++next) {
    ArchiveListEntry& entry = list[next];
    const DirectoryRecord* directory = database.find_directory_record(entry.record);
    if (directory == nullptr) {
      log_message(kToScreen, kError,
                  "Database out-of-sync.  Could not find directory entry for '%s'",
                  entry.record.name);
      in_sync = false;
      break;
    }
    std::string path = join_path(directory->directory_text(), entry.record.name_text());
    if (settings.Debug != 0) print("Checking '%s'\n", path.c_str());
    if (database.env().file_exists(path)) {
      if (kept != next) list[kept] = std::move(entry);
      ++kept;
      continue;
    }
    log_message(kToScreen, kError,
                "File '%s' is not accessible or no longer exists on disk.  Deleting from "
                "database.",
                path.c_str());
    entry.record.flags |= kArchiveDeleted;
    // A failed rewrite has been reported; the next update finds the archive
    // again.
    (void)database.rewrite_archive_record(entry.record);
  }
  // Entries not reached (after an out-of-sync stop) keep their places.
  for (; next < list.size(); ++next, ++kept) {
    if (kept != next) list[kept] = std::move(list[next]);
  }
  list.resize(kept);
  return in_sync;
}

}  // namespace

bool update_database(const Settings& settings, const Configuration& configuration,
                     Database& database) {
  log_message(kToScreen, kProgress, "Checking for obsolete entries in database");
  if (!drop_vanished_archives(settings, database)) return false;
  database.build_archive_index();
  SectionScanner scanner(settings, configuration, database);
  for (const FileSectionDefinition& section : database.sections()) {
    log_message(kToScreen, kProgress, "Updating file section '%s' to database",
                section.directory.c_str());
    if (!scanner.scan_files_bbs(section, true)) return false;
  }
  return true;
}

}  // namespace dupsift
