// Indexing a database from the FILES.BBS lists of its sections: BUILD, and
// the scan that UPDATE shares with it.
#ifndef DUPSIFT_INDEXING_BUILD_H_
#define DUPSIFT_INDEXING_BUILD_H_

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/definitions.h"
#include "config/settings.h"
#include "db/database.h"
#include "listing/archiver.h"
#include "listing/builtin_reads.h"

namespace dupsift {

// A FILES.BBS entry whose name has an archiver.
struct ListedArchive {
  std::string name;  // upper case
  int archiver = 0;  // its index among the configured archivers
};

// The entries of the FILES.BBS at `filesbbs_path` whose names have an
// archiver, in list order; false (silently) when the list cannot be opened.
[[nodiscard]] bool read_listed_archives(platform::Env& env,
                                        const std::vector<ArchiverDefinition>& archivers,
                                        const std::string& filesbbs_path,
                                        std::vector<ListedArchive>* listed);

// The stage of BUILD DATABASE: writes the directory records, then scans
// every section. False when the database could not be written, a FILES.BBS
// could not be read, or a stop signal ended the scan after a whole archive.
[[nodiscard]] bool build_database(const Settings& settings, const Configuration& configuration,
                                  Database& database);

// What one BUILD or UPDATE did, for the summary it ends with.
struct IndexingSummary {
  int listed = 0;     // FILES.BBS entries that name an archive
  int added = 0;      // archives appended that the database did not hold
  int reindexed = 0;  // archives listed anew because their file changed
  int removed = 0;    // records dropped: file gone, or no longer listed
  // The archives that could not be added, by cause.
  int file_missing = 0;
  int archiver_failed = 0;
  int no_valid_members = 0;
  int name_too_long = 0;
  long long members = 0;  // members stored with the archives appended
};

// Walks the FILES.BBS lists of a database's sections and adds the archives
// they list.
class SectionScanner {
 public:
  SectionScanner(const Settings& settings, const Configuration& configuration, Database& database);

  // For UPDATE: how many records of each name the section's database part
  // keeps, and the names whose records were dropped to be listed anew. Each
  // FILES.BBS entry takes one kept record of its name; an entry left
  // without one is added. Without this, UPDATE asks the database.
  void set_held_archives(std::map<std::string, int> held, std::map<std::string, int> reindexing);

  IndexingSummary& summary() { return summary_; }

  // Walks the FILES.BBS of the database's section at `index` and adds the
  // archives it lists; when updating, only those the database does not
  // hold yet. False when the database could not be written or a stop
  // signal came (the archivers started ahead are then killed and their
  // work files deleted). Sections are scanned in order; in a BUILD the
  // builtin reads of the next section may begin before this one's last
  // turns.
  [[nodiscard]] bool scan_section(size_t index, bool updating);

  // The end of BUILD and UPDATE: the last archives gathered are written and
  // the closing lines said. False when that write failed (then nothing is
  // said), or when a configured FILES.BBS could not be opened: the other
  // sections were scanned, but the run did not do all it was asked.
  [[nodiscard]] bool finish();

 private:
  // A section's archives as its FILES.BBS lists them, and which of them
  // have their builtin reads queued.
  struct SectionTurns {
    const FileSectionDefinition* section = nullptr;
    bool list_read = false;  // false: its FILES.BBS could not be opened
    std::vector<ListedArchive> archives;
    std::vector<bool> reading;
    size_t next_read = 0;  // the first archive whose read is not decided
    // The section whose reads may follow this one's (BUILD only), and
    // whether any section follows at all.
    const FileSectionDefinition* next_section = nullptr;
    bool last_section = false;
  };
  SectionTurns read_section_list(const FileSectionDefinition& section);

  // Counts a member-less or failed listing, the archive's own messages
  // given; and counts what was appended.
  void count_appended(const std::string& name, size_t members);
  // Whether an UPDATE entry is already held; consumes one held record.
  bool held_already(const std::string& name, const FileSectionDefinition& section, bool consume);
  // The Debug line for members lost to the name rules.
  void trace_dropped_lines(const std::string& path, size_t members);

  bool add_archive(const std::string& name, const FileSectionDefinition& section,
                   const ArchiverDefinition& archiver, StartedListing* started,
                   BuiltinRead* read = nullptr);
  bool check_builtin_read(const std::string& path, const BuiltinRead& read);
  bool take_turn(const ListedArchive& archive, const FileSectionDefinition& section, bool updating,
                 StartedListing* started, BuiltinRead* read = nullptr);
  size_t listing_jobs();
  bool start_ahead(const ListedArchive& archive, const FileSectionDefinition& section,
                   bool updating, size_t slot, StartedListing* started);
  bool will_be_read(const ListedArchive& archive, const FileSectionDefinition& section,
                    bool updating);
  bool is_builtin(const ListedArchive& archive) const;
  void queue_reads(SectionTurns* turns, bool updating, size_t* room,
                   std::vector<std::string>* paths);
  void read_ahead(SectionTurns* turns, bool updating, size_t jobs);
  bool take_turns_in_parallel(SectionTurns* turns, bool updating, size_t jobs);
  void report_summary() const;

  const Settings& settings_;
  const Configuration& configuration_;
  Database& database_;
  platform::Env& env_;
  ArchiveLister lister_;
  // The workers of the builtin reads ahead of their turns, made for the
  // first of them.
  std::unique_ptr<BuiltinReadPool> read_pool_;
  // The next section of a BUILD, once reads of its archives are queued
  // before its turn.
  std::optional<SectionTurns> upcoming_;
  // Whether a work file could be made; asked when the first archive is to
  // be listed.
  bool work_file_usable_ = false;
  bool all_lists_read_ = true;
  IndexingSummary summary_;
  std::optional<std::map<std::string, int>> held_;
  std::map<std::string, int> reindexing_;
};

}  // namespace dupsift

#endif  // DUPSIFT_INDEXING_BUILD_H_
