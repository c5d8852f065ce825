// purged.log, the log of what PURGE moved into the quarantine directory:
// one line per removed entry, written and forced to disk before its file
// moves, so that every quarantined file is logged with the FILES.BBS lines
// that went with it.
//
// Each line holds tab-separated fields: the time (YYYY-MM-DD hh:mm:ss), the
// original path, the quarantined path, the size in bytes, then each
// FILES.BBS line removed with it, without its line end. A tab, a carriage
// return and a backslash in a field are written \t, \r and \\. An entry whose
// file was already gone has an empty quarantined path and size 0. A logged
// move whose quarantined file is not there did not happen (the move failed
// or the run was killed before it): a later PURGE logs it again.
#ifndef DUPSIFT_PURGE_QUARANTINE_LOG_H_
#define DUPSIFT_PURGE_QUARANTINE_LOG_H_

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace dupsift {

// The name of the log in the quarantine directory.
inline constexpr char kQuarantineLogName[] = "purged.log";

class QuarantineLog {
 public:
  explicit QuarantineLog(platform::Env& env) : env_(env) {}

  // Opens the log of `quarantine_directory` for appending, creating the
  // directory and the log where they are missing. False after "Could not
  // write to quarantine log '%s'" and the system's error.
  [[nodiscard]] bool open(const std::string& quarantine_directory);
  bool is_open() const { return file_ != nullptr; }

  // Logs the move of `from` to `to` (empty: the file was already gone) of
  // `size` bytes, with the list lines removed with it (each with its line
  // end), and forces the line to disk. False after the same message.
  [[nodiscard]] bool write(const std::string& from, const std::string& to, int64_t size,
                           const std::string& removed_lines);

 private:
  void report(int error);

  platform::Env& env_;
  std::string path_;
  std::unique_ptr<platform::File> file_;
};

}  // namespace dupsift

#endif  // DUPSIFT_PURGE_QUARANTINE_LOG_H_
