// Indexing a database from the FILES.BBS lists of its sections: BUILD, and
// the scan that UPDATE shares with it.
#ifndef DUPSIFT_INDEXING_BUILD_H_
#define DUPSIFT_INDEXING_BUILD_H_

#include <memory>
#include <string>
#include <vector>

#include "config/definitions.h"
#include "config/settings.h"
#include "db/database.h"
#include "listing/archiver.h"
#include "listing/builtin_reads.h"

namespace dupsift {

// The stage of BUILD DATABASE: writes the directory records, then scans
// every section. False only when the database could not be written.
[[nodiscard]] bool build_database(const Settings& settings, const Configuration& configuration,
                                  Database& database);

// Walks the FILES.BBS lists of a database's sections and adds the archives
// they list.
class SectionScanner {
 public:
  SectionScanner(const Settings& settings, const Configuration& configuration, Database& database);

  // Walks one section's FILES.BBS and adds the archives it lists; when
  // updating, only those the database does not hold yet. False only when
  // the database could not be written.
  [[nodiscard]] bool scan_files_bbs(const FileSectionDefinition& section, bool updating);

 private:
  // A FILES.BBS entry whose name has an archiver.
  struct ListedArchive {
    std::string name;
    int archiver = 0;
  };

  bool add_archive(const std::string& name, const FileSectionDefinition& section,
                   const ArchiverDefinition& archiver, StartedListing* started,
                   BuiltinRead* read = nullptr);
  bool take_builtin_members(const std::string& path, BuiltinRead* read,
                            std::vector<ContentsRecord>* members);
  bool take_turn(const ListedArchive& archive, const FileSectionDefinition& section, bool updating,
                 StartedListing* started, BuiltinRead* read = nullptr);
  size_t listing_jobs();
  bool start_ahead(const ListedArchive& archive, const FileSectionDefinition& section,
                   bool updating, size_t slot, StartedListing* started);
  bool will_be_read(const ListedArchive& archive, const FileSectionDefinition& section,
                    bool updating);
  bool is_builtin(const ListedArchive& archive) const;
  void read_ahead(const std::vector<ListedArchive>& archives, const FileSectionDefinition& section,
                  bool updating, size_t turn, size_t jobs, size_t* next_read,
                  std::vector<bool>* reading);
  bool take_turns_in_parallel(const std::vector<ListedArchive>& archives,
                              const FileSectionDefinition& section, bool updating, size_t jobs);

  const Settings& settings_;
  const Configuration& configuration_;
  Database& database_;
  platform::Env& env_;
  ArchiveLister lister_;
  // The workers of the builtin reads ahead of their turns, made for the
  // first of them.
  std::unique_ptr<BuiltinReadPool> read_pool_;
  // The pool's ticket of the current section's first archive: each section
  // takes as many tickets as it lists archives.
  size_t first_ticket_ = 0;
  // Whether a work file could be made; asked when the first archive is to
  // be listed.
  bool work_file_usable_ = false;
};

}  // namespace dupsift

#endif  // DUPSIFT_INDEXING_BUILD_H_
