// DISPLAY DATABASE: every archive with its members, on standard output.
#ifndef DUPSIFT_ANALYSIS_DISPLAY_H_
#define DUPSIFT_ANALYSIS_DISPLAY_H_

#include "db/database.h"

namespace dupsift {

bool display_database(Database& database);

}  // namespace dupsift

#endif  // DUPSIFT_ANALYSIS_DISPLAY_H_
