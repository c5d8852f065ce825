// DISPLAY DATABASE: every archive with its members, on standard output.
#ifndef DUPSIFT_DISPLAY_DISPLAY_H_
#define DUPSIFT_DISPLAY_DISPLAY_H_

#include <cstdio>

#include "db/database.h"

namespace dupsift {

// Lists every archive of the master Archive List with its members on
// `listing` (standard output), loading the members of the entries not
// loaded yet (a database opened with ContentsLoad::kByStage) as it goes:
// the archives are formatted in pieces on worker threads while the load
// goes on, and written in list order. False when a stop signal ended the
// listing (after a whole archive) or the load reported a fault (after the
// lines of the archives before it).
bool display_database(Database& database, std::FILE* listing);

}  // namespace dupsift

#endif  // DUPSIFT_DISPLAY_DISPLAY_H_
