#include "analysis/display.h"

#include <vector>

#include "db/database.h"
#include "util/text.h"

namespace dupsift {

bool display_database(Database& database) {
  for (ArchiveListEntry& entry : database.changeable_archive_list()) {
    const std::vector<ContentsRecord>* members = nullptr;
    // An archive whose members cannot be read has been reported; the
    // listing goes on without it.
    if (!database.get_archive_members(entry, &members)) continue;
    const ArchiveRecord& a = entry.record;
    print("\nArchive: %-12s | %7d | %02d/%02d/%04d %02d:%02d:%02d\n", a.name, a.size, a.month,
          a.day, a.year, a.hour, a.minute, a.second);
    for (const ContentsRecord& m : *members) {
      print("         %-12s | %7d | %02d/%02d/%04d %02d:%02d:%02d\n", m.name, m.size, m.month,
            m.day, m.year, m.hour, m.minute, m.second);
    }
  }
  return true;
}

}  // namespace dupsift
