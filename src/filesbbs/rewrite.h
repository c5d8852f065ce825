// The FILES.BBS rewrite that PURGE does: an archive's entry lines left out
// or given a new description, the previous list kept under its backup name.
#ifndef DUPSIFT_FILESBBS_REWRITE_H_
#define DUPSIFT_FILESBBS_REWRITE_H_

#include <string>

#include "db/records.h"
#include "platform/platform.h"

namespace dupsift {

// How a rewrite runs.
struct RewriteOptions {
  // Reads the list and finds the lines as the rewrite would, and writes
  // nothing.
  bool dry_run = false;
  // When set, receives the lines that leave the list (or would leave it),
  // each with its line end.
  std::string* removed = nullptr;
};

// An entry's lines are its entry line and the description lines right after
// it: lines that start with a blank or a tab and hold more than blanks, and
// lines that start with "|" or "+". The rewritten list keeps every other byte
// (line ends included), the owner, group and mode of the list it replaces,
// and a list that is a symbolic link is rewritten at its target.

// Rewrites the section's FILES.BBS without the archive's entries and their
// description lines, the previous list kept under its backup name. False
// after a message when the list cannot be rewritten; it is then left as it
// was.
[[nodiscard]] bool remove_files_bbs_entry(platform::Env& env, const DirectoryRecord& directory,
                                          const ArchiveRecord& archive,
                                          const RewriteOptions& options = {});

// Rewrites the section's FILES.BBS with each entry of the archive (its
// description lines included) replaced by the one line "%-12.12s %s" of its
// name and `description`, the previous list kept under its backup name.
// False after a message when the list cannot be rewritten (it is then left
// as it was) or holds no entry for the archive.
[[nodiscard]] bool rewrite_files_bbs_description(platform::Env& env,
                                                 const DirectoryRecord& directory,
                                                 const ArchiveRecord& archive,
                                                 const std::string& description,
                                                 const RewriteOptions& options = {});

// The name a FILES.BBS is backed up under: its file name cut before the
// first "." followed by ".bak" (FILES.BBS gives FILES.bak).
std::string files_bbs_backup_path(const std::string& filesbbs_path);

// The name the new list is written under before it replaces FILES.BBS.
std::string files_bbs_new_path(const std::string& filesbbs_path);

}  // namespace dupsift

#endif  // DUPSIFT_FILESBBS_REWRITE_H_
