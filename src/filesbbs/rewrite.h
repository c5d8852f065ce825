// The FILES.BBS rewrite that PURGE does: an archive's entry lines left out
// or given a new description, the previous list kept under its backup name.
#ifndef DUPSIFT_FILESBBS_REWRITE_H_
#define DUPSIFT_FILESBBS_REWRITE_H_

#include <string>

#include "db/records.h"
#include "platform/platform.h"

namespace dupsift {

// Rewrites the section's FILES.BBS without the archive's entry lines, the
// previous list kept under its backup name. False after a message when the
// list cannot be rewritten; it is then left as it was.
[[nodiscard]] bool remove_files_bbs_entry(platform::Env& env, const DirectoryRecord& directory,
                                          const ArchiveRecord& archive);

// Rewrites the section's FILES.BBS with each entry line of the archive
// replaced by "%-12.12s %s" of its name and `description`, the previous list
// kept under its backup name. False after a message when the list cannot be
// rewritten (it is then left as it was) or holds no entry for the archive.
[[nodiscard]] bool rewrite_files_bbs_description(platform::Env& env,
                                                 const DirectoryRecord& directory,
                                                 const ArchiveRecord& archive,
                                                 const std::string& description);

// The name a FILES.BBS is backed up under: its file name cut before the
// first "." followed by ".bak" (FILES.BBS gives FILES.bak).
std::string files_bbs_backup_path(const std::string& filesbbs_path);

// The name the new list is written under before it replaces FILES.BBS.
std::string files_bbs_new_path(const std::string& filesbbs_path);

}  // namespace dupsift

#endif  // DUPSIFT_FILESBBS_REWRITE_H_
