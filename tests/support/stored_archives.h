// Small archives of the kinds that no Debian program creates (LZH, ARC,
// RAR, RAR 5, ZOO and CP/M libraries), written byte by byte from the
// published formats so that the real listers can be run on them. Every
// member is stored uncompressed, with an MS-DOS date and time (local time,
// two-second resolution) as archives made under DOS are, but for RAR 5,
// which stores universal time.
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
// A RAR 5 archive, host Windows, method store, each file header with the
// data's CRC-32 and the time as seconds since 1970, `when` taken as UTC;
// names as stored ("/" separates directories).
std::string rar5_archive(const std::vector<StoredMember>& members);
// A ZOO 2.10 archive of method 0 (stored), its entries of type 2; a name
// that is no 8.3 name is kept as the long name, and a name with '/' has
// its directory in the entry's directory field.
std::string zoo_archive(const std::vector<StoredMember>& members);

// A member of a CP/M library as its directory entry holds it.
struct LibraryMember {
  std::string name;      // the entry's 11 bytes: 8 of name and 3 of extension, blank-padded
  std::string data;      // padded with 0x1A to whole sectors; the pad count says how many
  uint16_t created = 0;  // CP/M days (1 is 1 January 1978); 0: no date
  uint16_t updated = 0;
  uint16_t created_time = 0;  // MS-DOS time words
  uint16_t updated_time = 0;
  uint8_t status = 0;  // 0 active, 0xFE deleted
};
// A library of one directory sector and more as the members need, each
// entry with the CRC-16 (CCITT) of its stored bytes.
std::string lbr_library(const std::vector<LibraryMember>& members);

}  // namespace dupsift::testing

#endif  // DUPSIFT_TESTS_SUPPORT_STORED_ARCHIVES_H_
