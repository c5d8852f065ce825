#include "analysis/display.h"

#include <vector>

#include "analysis/report_format.h"
#include "db/database.h"
#include "util/format.h"

namespace dupsift {

bool display_database(Database& database) {
  OutputBuffer out(stdout);
  for (ArchiveListEntry& entry : database.changeable_archive_list()) {
    // A stop signal ends the listing after a whole archive.
    if (database.env().stop_signal() != 0) return false;
    const std::vector<ContentsRecord>* members = nullptr;
    // Reading the members may report a fault, after the lines before it.
    if (!entry.members_loaded) out.flush();
    // An archive whose members cannot be read has been reported; the
    // listing goes on without it.
    if (!database.get_archive_members(entry, &members)) continue;
    out.append("\nArchive: ");
    append_name_size_date(out, entry.record);
    out.append('\n');
    for (const ContentsRecord& m : *members) {
      out.append("         ");
      append_name_size_date(out, m);
      out.append('\n');
    }
  }
  return true;
}

}  // namespace dupsift
