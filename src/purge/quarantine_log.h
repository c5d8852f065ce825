// purged.log, the log of what PURGE moved into the quarantine directory and
// of what RESTORE put back: written by PURGE before each file moves (and
// forced to disk), so that every quarantined file is logged with the
// FILES.BBS lines that went with it and where they stood, and read back by
// RESTORE. Nothing in the log is ever rewritten; RESTORE appends.
//
// One line per removed entry, its fields separated by tabs:
//
//   time      YYYY-MM-DD hh:mm:ss
//   kind      "moved" (the file went into the quarantine), "gone" (the
//             file was gone already: only its lines were removed) or
//             "restored" (RESTORE put the move with these paths back)
//   original  the file's path in its section
//   moved to  its path in the quarantine ("" for gone)
//   size      its size in bytes (0 for gone)
//   list      the FILES.BBS its lines were removed from
//   then, for each line removed, three fields: its line number in the list
//   as it stood, the line just above it (without its line end; "" for line
//   1), and the line itself with its line end.
//
// A tab, a carriage return, a line feed and a backslash in a field are
// written \t, \r, \n and \\. A logged move whose quarantined file is not
// there did not happen (the move failed, or the run was killed before it):
// a later PURGE logs it again, and RESTORE passes it over.
#ifndef DUPSIFT_PURGE_QUARANTINE_LOG_H_
#define DUPSIFT_PURGE_QUARANTINE_LOG_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "filesbbs/list_edit.h"
#include "platform/platform.h"

namespace dupsift {

// The name of the log in the quarantine directory.
inline constexpr char kQuarantineLogName[] = "purged.log";

// What a line of the log says.
enum class QuarantineKind { kMoved, kGone, kRestored };

struct QuarantineEntry {
  long log_line = 0;  // its line in the log, from 1
  QuarantineKind kind = QuarantineKind::kMoved;
  std::string original;
  std::string moved_to;
  int64_t size = 0;
  std::string list;
  std::vector<RemovedLine> removed;
};

class QuarantineLog {
 public:
  explicit QuarantineLog(platform::Env& env) : env_(env) {}

  // The log of `quarantine_directory`.
  static std::string path_in(const std::string& quarantine_directory);

  // Opens the log at `path` for appending, creating it (and the directory
  // that holds it, one level) where missing. False after "Could not write to
  // quarantine log '%s'" and the system's error.
  [[nodiscard]] bool open(const std::string& path);
  bool is_open() const { return file_ != nullptr; }

  // Appends the entry's line and forces it to disk. False after the same
  // message.
  [[nodiscard]] bool write(const QuarantineEntry& entry);

 private:
  void report(int error);

  platform::Env& env_;
  std::string path_;
  std::unique_ptr<platform::File> file_;
  // The log's last line lacks its line end.
  bool cut_short_ = false;
};

// Reads every line of the log at `path`. False after "Could not open
// quarantine log '%s'" when it cannot be read, or after "'%s' is not a
// quarantine log" when no line is one; a line that is not one of a
// quarantine log, or a last line without its line end, is reported with
// its number and passed over.
[[nodiscard]] bool read_quarantine_log(platform::Env& env, const std::string& path,
                                       std::vector<QuarantineEntry>* entries);

}  // namespace dupsift

#endif  // DUPSIFT_PURGE_QUARANTINE_LOG_H_
