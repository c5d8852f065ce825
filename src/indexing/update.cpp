#include "indexing/update.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "db/database.h"
#include "filesbbs/archive_files.h"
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
// archive file. The judge is given each entry with its place in the list
// as it was. A failed rewrite has been reported; the next update finds the
// record again and drops it then.
template <typename Judge>
void drop_archives(Database& database, Judge judge) {
  std::vector<ArchiveListEntry>& list = database.changeable_archive_list();
  size_t kept = 0;
  size_t next = 0;
  for (; next < list.size(); ++next) {
    ArchiveListEntry& entry = list[next];
    Verdict verdict = judge(entry, next);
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

// A configured section as the update compares its records with its list.
struct SectionState {
  const FileSectionDefinition* section = nullptr;
  bool list_read = false;
  std::string directory;  // as the file system names it
  // Each listed name: how often it is listed, and its first spelling.
  struct Listed {
    int count = 0;
    const std::string* spelling = nullptr;
  };
  std::unordered_map<std::string, Listed> listed;
  // What the records that stay come to, for the scan.
  std::map<std::string, int> held;
  std::map<std::string, int> reindexing;
};

// The file of an entry of the master Archive List, as one stat found it.
struct StatedFile {
  int section = -1;  // the configured section whose directory holds it
  std::string path;  // the path stated
  platform::FileInfo info;
};

class Updater {
 public:
  // The lists are the scanner's, which outlives the updater.
  Updater(const Settings& settings, Database& database, SectionScanner& scanner)
      : settings_(settings), database_(database), env_(database.env()) {
    const std::vector<FileSectionDefinition>& sections = database.sections();
    states_.resize(sections.size());
    for (size_t i = 0; i < sections.size(); ++i) {
      SectionState& state = states_[i];
      state.section = &sections[i];
      const SectionList& list = scanner.section_list(i);
      state.list_read = list.read;
      state.listed.reserve(list.archives.size());
      for (const ListedArchive& archive : list.archives) {
        SectionState::Listed& listed = state.listed[archive.name];
        if (listed.count++ == 0) listed.spelling = &archive.spelling;
      }
      // A directory configured twice is the first section's.
      by_directory_.emplace(sections[i].directory.substr(0, kPathFieldSize - 1),
                            static_cast<int>(i));
    }
  }

  bool drop_vanished_archives(int* removed);
  void reconcile_sections(int* removed);
  SectionState& state(size_t index) { return states_[index]; }

 private:
  const std::string& resolved_directory(const std::string& directory);

  const Settings& settings_;
  Database& database_;
  platform::Env& env_;
  std::vector<SectionState> states_;
  std::unordered_map<std::string, int> by_directory_;
  std::unordered_map<std::string, std::string> resolved_;
  // One for each entry of the master Archive List, in its order.
  std::vector<StatedFile> stated_;
};

const std::string& Updater::resolved_directory(const std::string& directory) {
  auto it = resolved_.find(directory);
  if (it == resolved_.end()) it = resolved_.emplace(directory, env_.resolve(directory)).first;
  return it->second;
}

// Marks every archive whose file is gone as deleted and takes it out of the
// master Archive List, keeping the order of the others. Each file is stated
// once, by the name its list spells (else by the record's), and what the
// stat found is kept for the comparison with the record: an unchanged
// archive costs one stat and is never opened, so a file that exists but
// cannot be read stays until it changes. False when an archive's section is
// unknown; the archives dropped before it stay dropped.
bool Updater::drop_vanished_archives(int* removed) {
  bool in_sync = true;
  stated_.clear();
  stated_.reserve(database_.archive_list().size());
  drop_archives(database_, [&](const ArchiveListEntry& entry, size_t) {
    // A stop signal ends the walk; the archives not reached keep their
    // records until the next update.
    if (env_.stop_signal() != 0) return Verdict::kStop;
    const DirectoryRecord* directory = database_.find_directory_record(entry.record);
    if (directory == nullptr) {
      log_message(kToScreen, kError,
                  "Database out-of-sync.  Could not find directory entry for '%s'",
                  entry.record.name);
      in_sync = false;
      return Verdict::kStop;
    }
    std::string directory_text = directory->directory_text();
    std::string name = entry.record.name_text();
    if (settings_.Debug != 0) {
      print("Checking '%s'\n", platform::shown_path(env_, join_path(directory_text, name)).c_str());
    }
    StatedFile stated;
    std::string spelling = name;
    if (auto it = by_directory_.find(directory_text); it != by_directory_.end()) {
      stated.section = it->second;
      const SectionState& state = states_[static_cast<size_t>(it->second)];
      if (auto listed = state.listed.find(name); listed != state.listed.end()) {
        spelling = *listed->second.spelling;
      }
    }
    ListedFile found;
    int error = 0;
    if (!stat_listed_file(env_, resolved_directory(directory_text), spelling, &stated.info, &error,
                          &found)) {
      log_message(kToScreen, kError,
                  "File '%s' is not accessible or no longer exists on disk.  Deleting from "
                  "database.",
                  platform::shown_path(env_, join_path(directory_text, name)).c_str());
      ++*removed;
      return Verdict::kDrop;
    }
    stated.path = std::move(found.path);
    stated_.push_back(std::move(stated));
    return Verdict::kKeep;
  });
  return in_sync;
}

// Brings each section's records in line with its FILES.BBS: a record whose
// archive is listed no more (or more often than it is listed) and a record
// whose file changed are marked deleted and taken out of the master list.
// The records of a section whose list cannot be read stay as they are.
void Updater::reconcile_sections(int* removed) {
  drop_archives(database_, [&](const ArchiveListEntry& entry, size_t index) {
    const StatedFile& stated = stated_[index];
    if (stated.section < 0) return Verdict::kKeep;
    SectionState& state = states_[static_cast<size_t>(stated.section)];
    if (!state.list_read) return Verdict::kKeep;
    std::string name = entry.record.name_text();
    const FileSectionDefinition& section = *state.section;
    std::string path = join_path(section.directory, name);
    int& remaining = state.listed[name].count;
    if (remaining == 0) {
      log_message(kToScreen, kProgress, "Removing file %s from database: no longer listed in '%s'",
                  platform::shown_path(env_, path).c_str(),
                  platform::shown_path(env_, section.filesbbs_path).c_str());
      ++*removed;
      return Verdict::kDrop;
    }
    --remaining;
    if (!is_stated_file_as_indexed(env_, stated.path, stated.info, entry.record)) {
      log_message(kToScreen, kProgress, "Re-indexing file %s: changed since it was indexed",
                  platform::shown_path(env_, path).c_str());
      ++state.reindexing[name];
      return Verdict::kDrop;
    }
    ++state.held[name];
    return Verdict::kKeep;
  });
  stated_.clear();
}

}  // namespace

bool update_database(const Settings& settings, const Configuration& configuration,
                     Database& database, SectionLists* lists) {
  SectionLists taken;
  if (lists != nullptr) taken = std::move(*lists);
  SectionScanner scanner(settings, configuration, database, std::move(taken));
  Updater updater(settings, database, scanner);
  log_message(kToScreen, kProgress, "Checking for obsolete entries in database");
  if (!updater.drop_vanished_archives(&scanner.summary().removed) ||
      database.env().stop_signal() != 0) {
    return false;
  }
  updater.reconcile_sections(&scanner.summary().removed);

  for (size_t i = 0; i < database.sections().size(); ++i) {
    const FileSectionDefinition& section = database.sections()[i];
    log_message(kToScreen, kProgress, "Updating file section '%s' to database",
                platform::shown_path(database.env(), section.directory).c_str());
    SectionState& state = updater.state(i);
    if (state.list_read) {
      scanner.set_held_archives(std::move(state.held), std::move(state.reindexing));
    }
    if (!scanner.scan_section(i, true) || database.env().stop_signal() != 0) return false;
  }
  return scanner.finish();
}

}  // namespace dupsift
