// PURGE DATABASE: walks a marked analysis report and carries out its marks.
//
// The operator marks a report line by writing "-" (delete the archive) or
// "+" (give it the description of the line's description include) over its
// first column. The walk reads the report line by line, has each marked line
// carried out, and writes a single "*" over the mark of every line that was,
// in the report itself; nothing else in the report changes, so a second run
// skips what was done and retries what failed.
#ifndef DUPSIFT_PURGE_PURGE_REPORT_H_
#define DUPSIFT_PURGE_PURGE_REPORT_H_

#include <cstdint>
#include <string>

#include "db/database.h"
#include "db/records.h"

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

// The walk's counts.
struct PurgeCounts {
  long line_number = 0;            // report lines read; the first line is line 1
  int64_t total_bytes_purged = 0;  // sizes of the archive files deleted
};

// One walk of a marked report over an open database.
class ReportPurge {
 public:
  explicit ReportPurge(Database& database) : database_(database) {}

  // Walks the report at `input_path` and carries out its marks. False when
  // the report cannot be opened or a position in it cannot be taken or
  // restored; lines whose action fails keep their mark and do not make it
  // fail.
  [[nodiscard]] bool run(const std::string& input_path);

  const PurgeCounts& counts() const { return counts_; }

  // The "-" action: deletes the archive file, removes its FILES.BBS entry
  // lines and marks its database record deleted. True once the record is
  // marked, even when the file or the list could not be changed (which is
  // reported); false after a message when the line cannot be resolved or
  // the record cannot be rewritten.
  [[nodiscard]] bool purge_archive(const std::string& line);

  // The "+" action: replaces every FILES.BBS entry line of the archive with
  // its name and the line's description include. True when FILES.BBS holds
  // the new description; false after a message otherwise.
  [[nodiscard]] bool change_description(const std::string& line);

  // Reads the name, the address and (when `want_description`) the
  // description include of the current report line, reads the
  // ArchiveRecord at the address and finds its section. False after a
  // message when a part cannot be read, the record has no section, or its
  // name is not the name on the line.
  [[nodiscard]] bool resolve_marked_line(const std::string& line, bool want_description,
                                         ResolvedLine* resolved);

 private:
  Database& database_;
  PurgeCounts counts_;
};

// The stage of PURGE DATABASE: one walk of the report at `input_path`.
[[nodiscard]] bool purge_database(Database& database, const std::string& input_path);

}  // namespace dupsift

#endif  // DUPSIFT_PURGE_PURGE_REPORT_H_
