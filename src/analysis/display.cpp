#include "analysis/display.h"

#include <cstdio>
#include <vector>

#include "analysis/report_format.h"
#include "db/database.h"
#include "db/master_lists.h"
#include "driver/text.h"
#include "util/format.h"

namespace dupsift {

bool display_database() {
  OutputBuffer out(stdout);
  for (ArchiveListEntry& entry : database().archive_list) {
    const std::vector<ContentsRecord>* members = nullptr;
    // Reading the members may report a fault, after the lines before it.
    if (!entry.members_loaded) out.flush();
    // An archive whose members cannot be read has been reported; the
    // listing goes on without it.
    if (!get_archive_members(entry, &members)) continue;
    // "\nArchive: %-12s | %7d | %02d/%02d/%04d %02d:%02d:%02d\n"
    out.append("\nArchive: ");
    append_name_size_date(out, entry.record);
    out.append('\n');
    for (const ContentsRecord& m : *members) {
      // "         %-12s | %7d | %02d/%02d/%04d %02d:%02d:%02d\n"
      out.append("         ");
      append_name_size_date(out, m);
      out.append('\n');
    }
  }
  return true;
}

}  // namespace dupsift
