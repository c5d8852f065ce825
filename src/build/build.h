// Building a database from the FILES.BBS lists of its sections.
#ifndef DUPSIFT_BUILD_BUILD_H_
#define DUPSIFT_BUILD_BUILD_H_

#include <string>

#include "config/definitions.h"
#include "platform/platform.h"

namespace dupsift {

// The stage of BUILD DATABASE: writes the directory records, then scans
// every section. False only when the database could not be written.
[[nodiscard]] bool build_database();

// Walks one section's FILES.BBS and adds the archives it lists; when
// updating, only those the database does not hold yet. False only when the
// database could not be written.
[[nodiscard]] bool scan_files_bbs(const FileSectionDefinition& section, bool updating);

// Fills *info for the file; false after reporting why it cannot be read.
[[nodiscard]] bool query_file_info(const std::string& path, platform::FileInfo* info);

}  // namespace dupsift

#endif  // DUPSIFT_BUILD_BUILD_H_
