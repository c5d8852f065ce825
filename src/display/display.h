// DISPLAY DATABASE: every archive with its members, on standard output.
#ifndef DUPSIFT_DISPLAY_DISPLAY_H_
#define DUPSIFT_DISPLAY_DISPLAY_H_

#include <cstdio>

#include "config/settings.h"
#include "db/database.h"

namespace dupsift {

// Lists every archive of the master Archive List with its members on
// `listing` (standard output), loading the members of the entries not
// loaded yet (a database opened with ContentsLoad::kByStage) as it goes:
// the archives are formatted in pieces on worker threads while the load
// goes on, and written in list order. False when a stop signal ended the
// listing (after a whole archive) or the load reported a fault (after the
// lines of the archives before it).
//
// The text form writes "Archive: " and the name, size, date and time
// columns (report/report_lines.h) of each archive, its " [DAMAGED]" tag,
// with /Debug above 0 the kind of its members' CRCs (" [CRC-32]",
// " [CRC-16]" or " [NO CRC]"), and with /Include=paths its section
// directory (" [%-*s]", padded to the longest, "???" for none); then a
// line of the same columns for each member, with /Debug its CRC in
// hexadecimal (" [CRC:%08X]", " [CRC:%04X]"; nothing when its archive
// records none). /Format=JSON writes one object per archive instead:
// name, section, path, size, datetime, damaged, crc_kind and its members
// (name, size, datetime, crc).
bool display_database(const Settings& settings, Database& database, std::FILE* listing);

}  // namespace dupsift

#endif  // DUPSIFT_DISPLAY_DISPLAY_H_
