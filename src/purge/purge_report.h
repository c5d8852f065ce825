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
#ifndef DUPSIFT_PURGE_PURGE_REPORT_H_
#define DUPSIFT_PURGE_PURGE_REPORT_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/settings.h"
#include "db/database.h"
#include "db/records.h"

namespace dupsift {

// A "+" line's new description holds at most kNewDescriptionCapacity - 1
// characters; a longer one is cut.
inline constexpr size_t kNewDescriptionCapacity = 1024;

// The name of the log of the archives moved into the quarantine directory.
inline constexpr char kQuarantineLogName[] = "purged.log";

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
  kRefused,  // a check kept the archive; the mark stays
  kFailed,   // the line could not be resolved or the action failed
};

// The walk's counts.
struct PurgeCounts {
  long line_number = 0;            // report lines read; the first line is line 1
  int64_t total_bytes_purged = 0;  // sizes of the archive files deleted or moved
  int marks_read = 0;
  int carried_out = 0;
  int refused = 0;
  int failed = 0;
};

// One walk of a marked report over an open database.
class ReportPurge {
 public:
  ReportPurge(const Settings& settings, Database& database)
      : settings_(settings), database_(database) {}

  // Walks the report at `input_path` and carries out its marks. False when
  // the report cannot be opened or a position in it cannot be taken or
  // restored; lines whose action fails keep their mark and do not make it
  // fail.
  [[nodiscard]] bool run(const std::string& input_path);

  const PurgeCounts& counts() const { return counts_; }

  // The "-" action: checks that the file is the one indexed and lies in its
  // section, deletes it (or moves it into the quarantine directory), removes
  // its FILES.BBS entry with its description lines and marks its database
  // record deleted. kDone once the record is marked, even when the file was
  // already gone or the list could not be changed (which is reported).
  MarkOutcome purge_archive(const std::string& line);

  // The "+" action: replaces every FILES.BBS entry of the archive with its
  // name and the line's description include.
  MarkOutcome change_description(const std::string& line);

  // Reads the name, the address and (when `want_description`) the
  // description include of the current report line, reads the
  // ArchiveRecord at the address and finds its section. False after a
  // message when a part cannot be read, the record has no section, or its
  // name is not the name on the line.
  [[nodiscard]] bool resolve_marked_line(const std::string& line, bool want_description,
                                         ResolvedLine* resolved);

 private:
  // Checks before the file goes; kDone when it may go, with *gone set when
  // it is no longer there.
  MarkOutcome check_archive_file(const ResolvedLine& resolved, const std::string& path, bool* gone);
  // Deletes the file, or moves it into the quarantine directory (*moved_to
  // then names it); false after a message.
  bool remove_archive_file(const std::string& path, std::string* moved_to);
  // Appends the line of a moved archive to the quarantine log.
  void log_quarantined(const std::string& from, const std::string& to, int64_t size,
                       const std::string& removed_lines);

  const Settings& settings_;
  Database& database_;
  PurgeCounts counts_;
  // Records this walk has marked deleted (or, in a dry run, would have),
  // and the sources kept because their whole group is marked.
  std::set<int64_t> deleted_now_;
  std::set<int64_t> kept_sources_;
  // The live records by the file they name (the path in lower case), made
  // at the first "-" line.
  std::map<std::string, std::vector<int64_t>> same_file_records_;
};

// The stage of PURGE DATABASE: one walk of the report named by /Input.
[[nodiscard]] bool purge_database(const Settings& settings, Database& database);

}  // namespace dupsift

#endif  // DUPSIFT_PURGE_PURGE_REPORT_H_
