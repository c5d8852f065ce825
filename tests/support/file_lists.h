// Where the tests find FILES.BBS lists: the project's own small lists, and
// the real lists from public collections that the build may be pointed at.
#ifndef DUPSIFT_TESTS_SUPPORT_FILE_LISTS_H_
#define DUPSIFT_TESTS_SUPPORT_FILE_LISTS_H_

#include <sys/stat.h>

#include <string>

namespace dupsift::testing {

// The project's own lists, in every line shape the real ones show.
inline std::string own_lists_dir() { return DUPSIFT_SOURCE_DIR "/tests/fixtures/lists"; }

// The directory of the real lists, or "" with *why_not saying how to point
// the build at them; a test skips its real-list cases with that message.
inline std::string real_lists_dir(std::string* why_not) {
  std::string dir = DUPSIFT_REAL_LISTS;
  const std::string how =
      "point the CMake cache variable DUPSIFT_REAL_LISTS at their directory "
      "(cmake -S . -B build -DDUPSIFT_REAL_LISTS=/path/to/shared/fixtures/real)";
  struct stat status;
  if (dir.empty()) {
    *why_not = "The real FILES.BBS lists were not found beside the clone; to read them, " + how;
  } else if (::stat(dir.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    *why_not = "DUPSIFT_REAL_LISTS names '" + dir + "', which is not a directory; " + how;
    dir.clear();
  }
  return dir;
}

}  // namespace dupsift::testing

#endif  // DUPSIFT_TESTS_SUPPORT_FILE_LISTS_H_
