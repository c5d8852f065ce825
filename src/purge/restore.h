// RESTORE DATABASE: puts back what PURGE moved into the quarantine, from its
// log, last move first: each file to its original path (with its dates,
// owner and mode) and the FILES.BBS lines that went with it to where they
// stood. A move is restored once: the log read gets a line for each entry
// put back, and nothing in it is rewritten.
#ifndef DUPSIFT_PURGE_RESTORE_H_
#define DUPSIFT_PURGE_RESTORE_H_

#include <cstdint>

#include "config/settings.h"
#include "db/database.h"

namespace dupsift {

// What a RESTORE did.
struct RestoreCounts {
  int restored = 0;
  int refused = 0;
  int failed = 0;
  int64_t bytes = 0;
  // Entries whose lines went back (restored files and files that were gone
  // already); the archives to index again.
  int lines_back = 0;
};

// Restores every logged move of the log named by /Input (or the
// QuarantineDirectory's purged.log) that is not restored yet. False after a
// message when the log cannot be read or an entry failed; a refused entry
// (something stands at its original path) does not make it fail.
[[nodiscard]] bool restore_quarantine(const Settings& settings, Database& database,
                                      RestoreCounts* counts);

}  // namespace dupsift

#endif  // DUPSIFT_PURGE_RESTORE_H_
