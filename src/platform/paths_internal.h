// Hooks between the platform's files and its directory cache.
#ifndef DUPSIFT_PLATFORM_PATHS_INTERNAL_H_
#define DUPSIFT_PLATFORM_PATHS_INTERNAL_H_

#include <string>

namespace dupsift::platform {

// The program created (or renamed something to) this native path.
void note_created(const std::string& native);
// The program deleted (or renamed something away from) this native path.
void note_removed(const std::string& native);

}  // namespace dupsift::platform

#endif  // DUPSIFT_PLATFORM_PATHS_INTERNAL_H_
