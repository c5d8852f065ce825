// The DUPCONTENTS report: archives that hold enough of another's members.
#ifndef DUPSIFT_ANALYSIS_DUPLICATE_CONTENTS_H_
#define DUPSIFT_ANALYSIS_DUPLICATE_CONTENTS_H_

#include <cstdio>

#include "config/ignore_list.h"
#include "config/settings.h"
#include "db/database.h"

namespace dupsift {

// Writes one complete report to `report`.
// Members whose names `ignored` matches take no part: an archive's
// percentages and member counts are over the rest.
bool analyze_duplicate_contents(const Settings& settings, Database& database, std::FILE* report,
                                const IgnoreList& ignored = IgnoreList());

}  // namespace dupsift

#endif  // DUPSIFT_ANALYSIS_DUPLICATE_CONTENTS_H_
