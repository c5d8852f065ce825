// The DUPCONTENTS report: archives that hold enough of another's members.
#ifndef DUPSIFT_ANALYSIS_DUPLICATE_CONTENTS_H_
#define DUPSIFT_ANALYSIS_DUPLICATE_CONTENTS_H_

#include <cstdio>

#include "config/settings.h"
#include "db/database.h"

namespace dupsift {

// Writes one complete report to `report`.
bool analyze_duplicate_contents(const Settings& settings, Database& database, std::FILE* report);

}  // namespace dupsift

#endif  // DUPSIFT_ANALYSIS_DUPLICATE_CONTENTS_H_
