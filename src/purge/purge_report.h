// PURGE DATABASE: walks a marked analysis report and carries out its marks.
//
// The operator marks a report line by writing "-" (delete the archive) or
// "+" (give it the description of the line's description include) over its
// first column. The walk reads the whole report first, so that it knows
// every group before it acts: where every archive of a DUPCONTENTS group is
// marked "-", the group's source is kept. It then has each marked line
// carried out, and writes a single "*" over the mark of every line that was,
// in the report itself; nothing else in the report changes, so a second run
// skips what was done and retries what failed. A dry run gives every
// message and changes nothing.
//
// Every mark read lands in one outcome: carried out; already gone (its
// file was gone, and its entry and record were removed); refused (a check
// kept the archive, or the line does not name its record as it stands: it
// keeps its mark and counts as no failure); or failed (something that was
// tried could not be done: the action then fails).
//
// A "-" mark is carried out in an order that a kill at any point leaves
// whole or finishable: the new FILES.BBS is prepared beside the old one
// first; with a quarantine, the log line of the move is written and forced
// to disk next; only then is the archive moved or deleted, then the new
// list put in place, then the record marked deleted, and last the "*"
// written. A run of the same report after a kill finds the file gone and
// finishes the mark as already gone.
#ifndef DUPSIFT_PURGE_PURGE_REPORT_H_
#define DUPSIFT_PURGE_PURGE_REPORT_H_

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config/definitions.h"
#include "config/settings.h"
#include "db/database.h"
#include "db/records.h"
#include "filesbbs/archive_files.h"
#include "filesbbs/list_edit.h"
#include "purge/quarantine_log.h"

namespace dupsift {

// A "+" line's new description holds at most kNewDescriptionCapacity - 1
// characters; a longer one is cut.
inline constexpr size_t kNewDescriptionCapacity = 1024;

// What a marked line names, found again in the database.
struct ResolvedLine {
  std::string name;           // read from the line's name column, upper case
  ArchiveRecord archive;      // read from the archive file at the line's address
  DirectoryRecord directory;  // the archive's section
  std::string description;    // a "+" line's new description
};

// What became of one marked line.
enum class MarkOutcome {
  kDone,     // carried out (or, in a dry run, would be); the mark becomes "*"
  kGone,     // its file was gone already; entry and record removed, "*" too
  kRefused,  // a check kept the archive; the mark stays
  kFailed,   // what was tried could not be done; the mark stays
};

// The walk's counts.
struct PurgeCounts {
  long line_number = 0;            // report lines read; the first line is line 1
  int64_t total_bytes_purged = 0;  // sizes of the archive files deleted or moved
  int marks_read = 0;
  int carried_out = 0;
  int already_gone = 0;
  int refused = 0;
  int failed = 0;
};

// One walk of a marked report over an open database.
class ReportPurge {
 public:
  ReportPurge(const Settings& settings, const Configuration& configuration, Database& database);
  ~ReportPurge();

  // Walks the report at `input_path` and carries out its marks. False when
  // the report or the quarantine log cannot be opened, a position in the
  // report cannot be taken or restored, or a mark failed; refused marks do
  // not make it fail.
  [[nodiscard]] bool run(const std::string& input_path);

  const PurgeCounts& counts() const { return counts_; }

  // The "-" action: checks that the file is the one indexed, removes its
  // FILES.BBS entry with its description lines, deletes it (or moves it into
  // the quarantine directory) and marks its database record deleted.
  MarkOutcome purge_archive(const std::string& line);

  // The "+" action: replaces every FILES.BBS entry of the archive with its
  // name and the line's description include.
  MarkOutcome change_description(const std::string& line);

  // A mark on a line of the UNLISTED report.
  MarkOutcome act_on_finding(const std::string& line, char mark);

  // Reads the name, the address and (when `want_description`) the
  // description include of the current report line, reads the
  // ArchiveRecord at the address and finds its section. False after a
  // message when a part cannot be read, the record has no section, or the
  // line does not show the record as it stands.
  [[nodiscard]] bool resolve_marked_line(const std::string& line, bool want_description,
                                         ResolvedLine* resolved);

 private:
  // The file a "-" mark removes, once its checks have passed.
  struct MarkedFile {
    std::string path;      // the path the program opens (as built)
    std::string own_path;  // the file itself on disk, its links not followed
    bool gone = false;     // no longer there
    bool is_link = false;  // a symbolic link: the link itself goes
  };

  // Refuses a mark whose record this walk or an earlier run has removed,
  // or whose kind of action this walk carried out on it already.
  bool refuse_done(const ResolvedLine& resolved, char mark);
  // Whether the line's columns are those of the record.
  bool shows_record(const std::string& line, const ResolvedLine& resolved);
  // The checks before the file goes; kDone when it may go.
  MarkOutcome check_archive_file(const ResolvedLine& resolved, MarkedFile* file);
  // Whether another listed entry of any database is the link's target.
  bool links_to_listed_entry(const std::string& link, const std::string& target);
  // Where the file goes in the quarantine directory.
  std::string quarantine_target(const MarkedFile& file);
  // Logs the removal of `file` (moved to `target`, or gone) with the lines
  // that went with it; false after a message, the walk then stopped.
  bool log_removal(const MarkedFile& file, const std::string& target, int64_t size,
                   const std::string& list, const std::vector<RemovedLine>& removed);
  // Deletes the file, or moves it to `target`; false after a message.
  bool remove_archive_file(const MarkedFile& file, const std::string& target);
  // The members of the record that the comparison counts (not ignored).
  int64_t counted_members(const ArchiveRecord& record);

  const Settings& settings_;
  const Configuration& configuration_;
  Database& database_;
  PurgeCounts counts_;
  ListedSpellings spellings_;
  QuarantineLog quarantine_log_;
  // The lists backed up in this walk: each keeps its list as it was before.
  RunBackups backups_;
  // The walk stops after a quarantine log write that failed.
  bool stopped_ = false;
  // The lines at which this walk removed a record (or, in a dry run, would
  // have), and at which it changed one's description.
  std::map<int64_t, long> removed_at_;
  std::map<int64_t, long> described_at_;
  // The marks on findings carried out, by mark, section and name, with the
  // line of each.
  std::map<std::string, long> findings_done_;
  // The sources kept because their whole group is marked.
  std::set<int64_t> kept_sources_;
  // The live records by the file they name (the path in lower case), made
  // at the first "-" line.
  std::map<std::string, std::vector<int64_t>> same_file_records_;
  // The entries of every section of every configured database, by the path
  // of the file itself and by its canonical path, made at the first link.
  bool listed_files_read_ = false;
  std::set<std::string> listed_own_paths_;
  std::map<std::string, std::set<std::string>> listed_by_target_;
};

// The stage of PURGE DATABASE: one walk of the report named by /Input.
[[nodiscard]] bool purge_database(const Settings& settings, const Configuration& configuration,
                                  Database& database);

}  // namespace dupsift

#endif  // DUPSIFT_PURGE_PURGE_REPORT_H_
