// The UNLISTED report: for each section, the files its FILES.BBS does not
// list, the entries whose file is missing and the listed files of 0 bytes,
// each on a line that PURGE reads back.
#ifndef DUPSIFT_ANALYSIS_UNLISTED_FILES_H_
#define DUPSIFT_ANALYSIS_UNLISTED_FILES_H_

#include <cstdio>

#include "config/settings.h"
#include "db/database.h"

namespace dupsift {

// Writes one complete report to `report`. False when a stop signal ended
// it (without its end lines).
bool analyze_unlisted_files(const Settings& settings, Database& database, std::FILE* report);

}  // namespace dupsift

#endif  // DUPSIFT_ANALYSIS_UNLISTED_FILES_H_
