// Archives read in-process by the builtin readers: the file's information
// (what BUILD stores of the archive file itself) and its members. BUILD
// reads them on worker threads (indexing/build.h). Nothing here prints; the caller reports what
// went wrong at the archive's turn, so that a parallel BUILD says what a
// sequential one says, in the same order.
#ifndef DUPSIFT_LISTING_BUILTIN_READS_H_
#define DUPSIFT_LISTING_BUILTIN_READS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "listing/builtin/read_result.h"
#include "platform/platform.h"

namespace dupsift {

// One archive read by the builtin readers.
struct BuiltinRead {
  // Whether the file could be opened (as a regular file) and stated, and
  // the error number when not; the archive is read only when it was.
  bool opened = false;
  int error = 0;
  // What the archive record takes of the file: its size and last write time
  // (the other dates stay zero).
  platform::FileInfo info;
  builtin::ReadResult result;
};

// Opens the file at `path` once (found as `match` says), takes its
// information and reads it.
BuiltinRead read_builtin(platform::Env& env, const std::string& path,
                         platform::PathMatch match = platform::PathMatch::kIgnoringCase);

}  // namespace dupsift

#endif  // DUPSIFT_LISTING_BUILTIN_READS_H_
