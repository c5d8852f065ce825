// The archive files that a section's FILES.BBS names.
#ifndef DUPSIFT_FILESBBS_ARCHIVE_FILES_H_
#define DUPSIFT_FILESBBS_ARCHIVE_FILES_H_

#include <string>

#include "platform/platform.h"

namespace dupsift {

// Fills *info for the archive file at `path`; false after reporting why it
// cannot be read.
[[nodiscard]] bool query_archive_file(platform::Env& env, const std::string& path,
                                      platform::FileInfo* info);

// Reports why Env::query_file_info failed for the archive at `path`, as
// query_archive_file does.
void report_archive_query_failure(const std::string& path, int error, bool opened);

}  // namespace dupsift

#endif  // DUPSIFT_FILESBBS_ARCHIVE_FILES_H_
