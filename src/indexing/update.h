// Bringing an existing database up to date with its sections.
#ifndef DUPSIFT_INDEXING_UPDATE_H_
#define DUPSIFT_INDEXING_UPDATE_H_

#include "config/definitions.h"
#include "config/settings.h"
#include "db/database.h"
#include "indexing/build.h"

namespace dupsift {

// The stage of UPDATE DATABASE: drops archives whose files are gone, then
// adds the archives the sections list that the database does not hold.
// Without `lists` (the lists the check before the open read) the sections'
// lists are read here.
[[nodiscard]] bool update_database(const Settings& settings, const Configuration& configuration,
                                   Database& database, SectionLists* lists = nullptr);

}  // namespace dupsift

#endif  // DUPSIFT_INDEXING_UPDATE_H_
