// What PURGE does for one marked report line: delete the archive ("-") or
// replace its FILES.BBS description ("+"), and the FILES.BBS rewrite that
// both need.
#ifndef DUPSIFT_PURGE_PURGE_ACTIONS_H_
#define DUPSIFT_PURGE_PURGE_ACTIONS_H_

#include <string>

#include "db/records.h"

namespace dupsift {

// The "-" action: deletes the archive file, removes its FILES.BBS entry
// lines and marks its database record deleted. True once the record is
// marked, even when the file or the list could not be changed (which is
// reported); false after a message when the line cannot be resolved or the
// record cannot be rewritten.
[[nodiscard]] bool purge_archive(const std::string& line);

// The "+" action: replaces every FILES.BBS entry line of the archive with
// its name and the line's description include. True when FILES.BBS holds the
// new description; false after a message otherwise.
[[nodiscard]] bool change_description(const std::string& line);

// Rewrites the section's FILES.BBS without the archive's entry lines, the
// previous list kept under its backup name. False after a message when the
// list cannot be rewritten; it is then left as it was.
[[nodiscard]] bool remove_files_bbs_entry(const DirectoryRecord& directory,
                                          const ArchiveRecord& archive);

// Rewrites the section's FILES.BBS with each entry line of the archive
// replaced by "%-12.12s %s" of its name and `description`, the previous list
// kept under its backup name. False after a message when the list cannot be
// rewritten (it is then left as it was) or holds no entry for the archive.
[[nodiscard]] bool rewrite_files_bbs_description(const DirectoryRecord& directory,
                                                 const ArchiveRecord& archive,
                                                 const std::string& description);

// The name a FILES.BBS is backed up under: its file name cut before the
// first "." followed by ".bak" (FILES.BBS gives FILES.bak).
std::string files_bbs_backup_path(const std::string& filesbbs_path);

// The name the new list is written under before it replaces FILES.BBS.
std::string files_bbs_new_path(const std::string& filesbbs_path);

}  // namespace dupsift

#endif  // DUPSIFT_PURGE_PURGE_ACTIONS_H_
