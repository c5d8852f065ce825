#include "indexing/update.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "db/database.h"
#include "filesbbs/archive_files.h"
#include "indexing/build.h"
#include "listing/archiver.h"
#include "log/log.h"
#include "platform/platform.h"
#include "util/text.h"

namespace dupsift {
namespace {

// What becomes of an entry of the master Archive List.
enum class Verdict {
  kKeep,
  kDrop,  // its record is marked deleted
  kStop,  // kept, and so is every entry after it
};

// Takes every entry that `judge` drops out of the master Archive List,
// keeping the order of the others, and marks its record deleted in the
// archive file. A failed rewrite has been reported; the next update finds
// the record again and drops it then.
template <typename Judge>
void drop_archives(Database& database, Judge judge) {
  std::vector<ArchiveListEntry>& list = database.changeable_archive_list();
  size_t kept = 0;
  size_t next = 0;
  for (; next < list.size(); ++next) {
    ArchiveListEntry& entry = list[next];
    Verdict verdict = judge(entry);
    if (verdict == Verdict::kStop) break;
    if (verdict == Verdict::kDrop) {
      entry.record.flags |= kArchiveDeleted;
      (void)database.rewrite_archive_record(entry.record);
      continue;
    }
    if (kept != next) list[kept] = std::move(entry);
    ++kept;
  }
  for (; next < list.size(); ++next, ++kept) {
    if (kept != next) list[kept] = std::move(list[next]);
  }
  list.resize(kept);
}

// Marks every archive whose file is gone as deleted and takes it out of the
// master Archive List, keeping the order of the others. False when an
// archive's section is unknown; the archives dropped before it stay dropped.
bool drop_vanished_archives(const Settings& settings, Database& database, int* removed) {
  bool in_sync = true;
  drop_archives(database, [&](const ArchiveListEntry& entry) {
    // A stop signal ends the walk; the archives not reached keep their
    // records until the next update.
    if (database.env().stop_signal() != 0) return Verdict::kStop;
    const DirectoryRecord* directory = database.find_directory_record(entry.record);
    if (directory == nullptr) {
      log_message(kToScreen, kError,
                  "Database out-of-sync.  Could not find directory entry for '%s'",
                  entry.record.name);
      in_sync = false;
      return Verdict::kStop;
    }
    std::string path = join_path(directory->directory_text(), entry.record.name_text());
    if (settings.Debug != 0) {
      print("Checking '%s'\n", platform::shown_path(database.env(), path).c_str());
    }
    if (database.env().file_exists(path)) return Verdict::kKeep;
    log_message(kToScreen, kError,
                "File '%s' is not accessible or no longer exists on disk.  Deleting from "
                "database.",
                platform::shown_path(database.env(), path).c_str());
    ++*removed;
    return Verdict::kDrop;
  });
  return in_sync;
}

// The archive entries of a section's FILES.BBS, each name with the number
// of times it is listed; false when the list cannot be opened.
bool listed_archives(platform::Env& env, const Configuration& configuration,
                     const FileSectionDefinition& section, std::map<std::string, int>* listed) {
  std::vector<ListedArchive> archives;
  if (!read_listed_archives(env, configuration.archiver_definitions, section.filesbbs_path,
                            &archives)) {
    return false;
  }
  for (const ListedArchive& archive : archives) ++(*listed)[archive.name];
  return true;
}

// Whether the file is no longer the one the record was made from: another
// size, or a date that is neither its last-write date nor (where a date
// reset set only that) its creation date, to the minute.
bool changed_since_indexed(platform::Env& env, const std::string& path,
                           const ArchiveRecord& record) {
  platform::FileInfo info;
  int error = 0;
  bool opened = false;
  // A file that cannot be queried is left to the scan, which reports it.
  if (!env.query_file_info(path, &info, &error, &opened)) return false;
  return !is_file_as_indexed(info, record);
}

// What a section's records came to: for each name, the records kept, and
// the records dropped to be listed anew.
struct SectionRecords {
  std::map<std::string, int> held;
  std::map<std::string, int> reindexing;
};

// Brings the section's records in line with its FILES.BBS: a record whose
// archive is listed no more (or more often than it is listed) and a record
// whose file changed are marked deleted and taken out of the master list.
SectionRecords reconcile_section(Database& database, const FileSectionDefinition& section,
                                 std::map<std::string, int> listed, IndexingSummary* summary) {
  SectionRecords result;
  const std::string directory = section.directory.substr(0, kPathFieldSize - 1);
  drop_archives(database, [&](const ArchiveListEntry& entry) {
    const DirectoryRecord* record_directory = database.find_directory_record(entry.record);
    if (record_directory == nullptr || record_directory->directory_text() != directory) {
      return Verdict::kKeep;
    }
    std::string name = entry.record.name_text();
    std::string path = join_path(section.directory, name);
    int& remaining = listed[name];
    if (remaining == 0) {
      log_message(kToScreen, kProgress, "Removing file %s from database: no longer listed in '%s'",
                  platform::shown_path(database.env(), path).c_str(),
                  platform::shown_path(database.env(), section.filesbbs_path).c_str());
      ++summary->removed;
      return Verdict::kDrop;
    }
    --remaining;
    if (changed_since_indexed(database.env(), path, entry.record)) {
      log_message(kToScreen, kProgress, "Re-indexing file %s: changed since it was indexed",
                  platform::shown_path(database.env(), path).c_str());
      ++result.reindexing[name];
      return Verdict::kDrop;
    }
    ++result.held[name];
    return Verdict::kKeep;
  });
  return result;
}

}  // namespace

bool update_database(const Settings& settings, const Configuration& configuration,
                     Database& database) {
  SectionScanner scanner(settings, configuration, database);
  log_message(kToScreen, kProgress, "Checking for obsolete entries in database");
  if (!drop_vanished_archives(settings, database, &scanner.summary().removed) ||
      database.env().stop_signal() != 0) {
    return false;
  }

  // Each section whose FILES.BBS can be read is brought in line with it; the
  // records of one whose list cannot be read stay as they are.
  std::vector<std::optional<SectionRecords>> reconciled;
  for (const FileSectionDefinition& section : database.sections()) {
    std::map<std::string, int> listed;
    if (!listed_archives(database.env(), configuration, section, &listed)) {
      reconciled.emplace_back();
      continue;
    }
    reconciled.emplace_back(
        reconcile_section(database, section, std::move(listed), &scanner.summary()));
  }
  database.build_archive_index();

  for (size_t i = 0; i < database.sections().size(); ++i) {
    const FileSectionDefinition& section = database.sections()[i];
    log_message(kToScreen, kProgress, "Updating file section '%s' to database",
                platform::shown_path(database.env(), section.directory).c_str());
    if (reconciled[i]) {
      scanner.set_held_archives(std::move(reconciled[i]->held),
                                std::move(reconciled[i]->reindexing));
    }
    if (!scanner.scan_section(i, true) || database.env().stop_signal() != 0) return false;
  }
  return scanner.finish();
}

}  // namespace dupsift
