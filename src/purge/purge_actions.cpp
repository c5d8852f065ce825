// The purge actions: what one marked report line does.

#include "db/database.h"
#include "filesbbs/rewrite.h"
#include "log/log.h"
#include "platform/platform.h"
#include "purge/purge_report.h"
#include "util/text.h"

namespace dupsift {

bool ReportPurge::purge_archive(const std::string& line) {
  ResolvedLine resolved;
  if (!resolve_marked_line(line, false, &resolved)) return false;
  std::string path =
      to_lower(join_path(resolved.directory.directory_text(), resolved.archive.name_text()));
  platform::Env& env = database_.env();
  int error = 0;
  if (env.remove_file(path, &error)) {
    counts_.total_bytes_purged += resolved.archive.size;
  } else {
    // The file may be gone already; its entry and its record still go.
    log_message(kToScreen, kError, "Could not delete file '%s'", path.c_str());
    log_os_error(error);
  }
  log_message(kToScreen, kProgress, "Deleting file %-12s from database and file area",
              path.c_str());
  // A list that cannot be rewritten has been reported; the archive still
  // leaves the database.
  (void)remove_files_bbs_entry(env, resolved.directory, resolved.archive);
  resolved.archive.flags |= kArchiveDeleted;
  if (!database_.rewrite_archive_record(resolved.archive)) {
    log_message(kToScreen, kError, "Archive record for '%s' not deleted.  Re-build database.",
                resolved.archive.name_text().c_str());
    return false;
  }
  return true;
}

bool ReportPurge::change_description(const std::string& line) {
  ResolvedLine resolved;
  if (!resolve_marked_line(line, true, &resolved)) return false;
  log_message(kToScreen, kProgress, "Changing description for file '%s'",
              resolved.archive.name_text().c_str());
  return rewrite_files_bbs_description(database_.env(), resolved.directory, resolved.archive,
                                       resolved.description);
}

}  // namespace dupsift
