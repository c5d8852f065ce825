// The DUPARCHIVENAMES report: archives whose names agree in their first
// Basenum characters, newest first within each group.
#ifndef DUPSIFT_ANALYSIS_DUPLICATE_NAMES_H_
#define DUPSIFT_ANALYSIS_DUPLICATE_NAMES_H_

#include <cstdio>

#include "config/settings.h"
#include "db/database.h"

namespace dupsift {

// Writes one complete report to `report`; sorts the master Archive List by
// name prefix for the rest of the run.
bool analyze_duplicate_names(const Settings& settings, Database& database, std::FILE* report);

}  // namespace dupsift

#endif  // DUPSIFT_ANALYSIS_DUPLICATE_NAMES_H_
