// Indexing a database from the FILES.BBS lists of its sections: BUILD, and
// the scan that UPDATE shares with it.
#ifndef DUPSIFT_INDEXING_BUILD_H_
#define DUPSIFT_INDEXING_BUILD_H_

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/definitions.h"
#include "config/settings.h"
#include "db/database.h"
#include "filesbbs/archive_files.h"
#include "listing/archiver.h"
#include "listing/builtin_reads.h"
#include "util/ordered_work.h"

namespace dupsift {

// A FILES.BBS entry whose name has an archiver.
struct ListedArchive {
  std::string name;      // upper case, as the database holds it
  std::string spelling;  // as the list spells it
  int archiver = 0;      // its index among the configured archivers
};

// The entries of one section's FILES.BBS whose names have an archiver, in
// list order.
struct SectionList {
  bool read = false;  // false: the list could not be opened
  std::vector<ListedArchive> archives;
};

// The lists of a database's sections, in the order of its sections. An
// action reads each FILES.BBS once: the check before the database is opened
// reads them, and the scan and UPDATE's reconciling take them from there.
struct SectionLists {
  std::vector<SectionList> sections;
};

// Reads the FILES.BBS at `filesbbs_path`; a list that cannot be opened is
// returned unread, silently.
SectionList read_section_list(platform::Env& env, const std::vector<ArchiverDefinition>& archivers,
                              const std::string& filesbbs_path);
SectionLists read_section_lists(platform::Env& env,
                                const std::vector<ArchiverDefinition>& archivers,
                                const std::vector<FileSectionDefinition>& sections);

// The most members an archive record can count.
inline constexpr size_t kMaxArchiveMembers = 32767;

// A builtin read of a listed archive, done on a worker thread ahead of the
// archive's turn: the file its entry names found as the list spells it
// (opened as spelt, else find_listed_file_in_listing), read, and its
// members encoded as the contents file holds them, so that the turn only
// appends them.
// The job names what the scanner keeps for the whole run, so that queuing
// it copies nothing.
struct ArchiveReadJob {
  const std::string* directory = nullptr;  // the section's directory as the file system names it
  const std::string* spelling = nullptr;   // the entry's name as its list spells it
  // Whether the members are kept beside their encoding (for /Debug to
  // show); else the thread that read them frees them at once.
  bool keep_members = false;
};
struct ArchiveRead {
  ListedFile file;
  BuiltinRead read;              // its members emptied once encoded, unless kept
  size_t member_count = 0;       // the members the reader found
  std::vector<uint8_t> encoded;  // the first kMaxArchiveMembers members
};
void read_listed_archive(platform::Env& env, const ArchiveReadJob& job, ArchiveRead* result);
using ArchiveReads = OrderedWork<ArchiveReadJob, ArchiveRead>;

// The stage of BUILD DATABASE: writes the directory records, then scans
// every section. False when the database could not be written, a FILES.BBS
// could not be read, or a stop signal ended the scan after a whole archive.
// Without `lists` the sections' lists are read here.
[[nodiscard]] bool build_database(const Settings& settings, const Configuration& configuration,
                                  Database& database, SectionLists* lists = nullptr);

// What one BUILD or UPDATE did, for the summary it ends with.
struct IndexingSummary {
  int listed = 0;     // FILES.BBS entries that name an archive
  int added = 0;      // archives appended that the database did not hold
  int reindexed = 0;  // archives listed anew because their file changed
  int removed = 0;    // records dropped: file gone, or no longer listed
  // The archives that could not be added, by cause.
  int file_missing = 0;
  int not_in_format = 0;  // no builtin reader knows the file
  int corrupted = 0;      // a builtin reader could not read it
  int archiver_failed = 0;
  int no_valid_members = 0;
  int name_too_long = 0;
  // Files the last run could not index, unchanged since: not tried again.
  int unchanged_unreadable = 0;
  long long members = 0;  // members stored with the archives appended
};

// Walks the FILES.BBS lists of a database's sections and adds the archives
// they list. What each entry's turn does (index it, pass over it, report
// it) is decided for a whole section before its reads run; the reads then
// run ahead of the turns, which take them in list order.
class SectionScanner {
 public:
  // Without `lists` each section's FILES.BBS is read when its turn comes.
  SectionScanner(const Settings& settings, const Configuration& configuration, Database& database,
                 SectionLists lists = {});

  // For UPDATE: how many records of each name the section's database part
  // keeps, and the names whose records were dropped to be listed anew. Each
  // FILES.BBS entry takes one kept record of its name; an entry left
  // without one is added. Without this, UPDATE asks the database.
  void set_held_archives(std::map<std::string, int> held, std::map<std::string, int> reindexing);

  IndexingSummary& summary() { return summary_; }
  // The list of the section at `index`, read now if it was not given.
  const SectionList& section_list(size_t index);

  // Walks the FILES.BBS of the database's section at `index` and adds the
  // archives it lists; when updating, only those the database does not
  // hold yet, and not the files the last run could not index while they
  // are unchanged. False when the database could not be written or a stop
  // signal came (the archivers started ahead are then killed and their
  // work files deleted). Sections are scanned in order; in a BUILD the
  // builtin reads of the next section may begin before this one's last
  // turns.
  [[nodiscard]] bool scan_section(size_t index, bool updating);

  // The end of BUILD and UPDATE: the last archives gathered are written,
  // the files that could not be indexed remembered, and the closing lines
  // said. False when a write failed (then nothing is said), or when a
  // configured FILES.BBS could not be opened: the other sections were
  // scanned, but the run did not do all it was asked.
  [[nodiscard]] bool finish();

 private:
  // What the turn of one entry does.
  enum class TurnKind {
    kNoSectionFile,        // names a path, not a file of the section: reported
    kNameTooLong,          // reported and remembered
    kHeld,                 // UPDATE: the database holds it already
    kUnchangedUnreadable,  // UPDATE: unreadable last time and unchanged since
    kIndex,                // read or listed, and appended
  };
  struct Turn {
    const ListedArchive* entry = nullptr;
    TurnKind kind = TurnKind::kIndex;
    // kIndex for an external archiver: the file the entry names (a builtin
    // read finds it itself).
    ListedFile file;
    // kUnchangedUnreadable: the record carried on; kNameTooLong: the record
    // to keep when the file could be stated.
    std::optional<UnreadableRecord> unreadable;
    bool reading = false;  // its builtin read is queued
  };
  // A section's turns, decided before any of its reads is queued.
  struct SectionTurns {
    size_t index = 0;
    const FileSectionDefinition* section = nullptr;
    bool list_read = false;
    // The section's directory as the file system names it (the scanner's).
    const std::string* directory = nullptr;
    std::vector<Turn> turns;
    size_t next_read = 0;  // the first turn whose read is not decided
    // Whether this is the database's last section, and (BUILD only) whether
    // the reads of the next one may begin during this one's turns.
    bool last_section = false;
    bool read_into_next = false;
  };
  SectionTurns plan_section(size_t index, bool updating);
  Turn plan_turn(const ListedArchive& entry, const SectionTurns& turns, bool updating);
  // UPDATE: the record remembered for the entry, when its file is unchanged.
  std::optional<UnreadableRecord> unchanged_unreadable(const ListedArchive& entry,
                                                       const SectionTurns& turns);
  void remember_unreadable(const std::string& name, const FileSectionDefinition& section,
                           const platform::FileInfo& info, UnreadableCause cause);

  // Counts what was appended.
  void count_appended(const std::string& name, size_t members);
  // Whether an UPDATE entry is already held; consumes one held record.
  bool held_already(const std::string& name, const FileSectionDefinition& section);
  // The Debug line for members lost to the name rules.
  void trace_dropped_lines(const std::string& path, size_t members);

  bool add_archive(const Turn& turn, const SectionTurns& turns, const ArchiverDefinition& archiver,
                   StartedListing* started, ArchiveRead* read = nullptr);
  void report_case_match(const Turn& turn, const FileSectionDefinition& section,
                         const ListedFile& file);
  bool check_builtin_read(const std::string& path, const ArchiveRead& archive);
  bool take_turn(const Turn& turn, const SectionTurns& turns, bool updating,
                 StartedListing* started, ArchiveRead* read = nullptr);
  size_t listing_jobs();
  bool start_ahead(const Turn& turn, size_t slot, StartedListing* started);
  bool is_builtin(const Turn& turn) const;
  // The builtin read of the turn's archive.
  ArchiveReadJob read_job(const SectionTurns& turns, const Turn& turn) const;
  void queue_reads(SectionTurns* turns, size_t* room, std::vector<ArchiveReadJob>* jobs);
  void start_reads(size_t jobs, size_t capacity);
  bool runs_programs() const;
  void read_ahead(SectionTurns* turns, size_t jobs);
  bool take_turns_in_parallel(SectionTurns* turns, bool updating, size_t jobs);
  bool start_when_one_ends(std::vector<Turn>& list, size_t turn, size_t next, size_t jobs,
                           std::vector<StartedListing>* started, const std::vector<bool>& running);
  void report_summary() const;

  const Settings& settings_;
  const Configuration& configuration_;
  Database& database_;
  platform::Env& env_;
  ArchiveLister lister_;
  SectionLists lists_;
  // Each section's directory as the file system names it, once planned.
  std::vector<std::string> directories_;
  // Which lists are read, when they were not given (empty: all given).
  std::vector<bool> lists_loaded_;
  // The builtin reads ahead of their turns, on workers made for the first
  // of them.
  std::unique_ptr<ArchiveReads> reads_;
  // The next section of a BUILD, once reads of its archives are queued
  // before its turn.
  std::optional<SectionTurns> upcoming_;
  // Whether a work file could be made; asked when the first archive is to
  // be listed.
  bool work_file_usable_ = false;
  // How many archivers may run at once: ListJobs, lowered when the system
  // could not start another.
  size_t archivers_at_once_ = SIZE_MAX;
  bool all_lists_read_ = true;
  IndexingSummary summary_;
  std::optional<std::map<std::string, int>> held_;
  std::map<std::string, int> reindexing_;
  // The files the last run could not index, by section and name, in the
  // order it met them; and those of this run, in scan order.
  std::map<std::pair<int32_t, std::string>, std::deque<UnreadableRecord>> remembered_;
  std::vector<UnreadableRecord> unreadable_;
};

}  // namespace dupsift

#endif  // DUPSIFT_INDEXING_BUILD_H_
