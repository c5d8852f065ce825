// Small archives of the kinds that no Debian program creates (LZH, ARC and
// RAR), written byte by byte from the published formats so that the real
// listers can be run on them. Every member is stored uncompressed, with an
// MS-DOS date and time (local time, two-second resolution), as archives made
// under DOS are.
#ifndef DUPSIFT_TESTS_SUPPORT_STORED_ARCHIVES_H_
#define DUPSIFT_TESTS_SUPPORT_STORED_ARCHIVES_H_

#include <string>
#include <vector>

#include "support/database_files.h"

namespace dupsift::testing {

struct StoredMember {
  std::string name;  // as stored: DOS archives separate directories with "\"
  std::string data;
  Stamp when;  // seconds are rounded down to an even number
};

// An LHarc archive of level-0 headers and method -lh0-.
std::string lzh_archive(const std::vector<StoredMember>& members);
// An ARC archive of method 2 (stored); names are cut to 12 characters.
std::string arc_archive(const std::vector<StoredMember>& members);
// A RAR archive in the 1.5 to 4.x format, host MS-DOS, method 0x30 (store).
std::string rar_archive(const std::vector<StoredMember>& members);

}  // namespace dupsift::testing

#endif  // DUPSIFT_TESTS_SUPPORT_STORED_ARCHIVES_H_
