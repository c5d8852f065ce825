// Bringing an existing database up to date with its sections.
#ifndef DUPSIFT_BUILD_UPDATE_H_
#define DUPSIFT_BUILD_UPDATE_H_

namespace dupsift {

// The stage of UPDATE DATABASE: drops archives whose files are gone, then
// adds the archives the sections list that the database does not hold.
[[nodiscard]] bool update_database();

}  // namespace dupsift

#endif  // DUPSIFT_BUILD_UPDATE_H_
