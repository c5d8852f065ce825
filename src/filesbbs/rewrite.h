// The FILES.BBS rewrite that PURGE does: an archive's entry lines left out
// or given a new description, the previous list kept under its backup name.
#ifndef DUPSIFT_FILESBBS_REWRITE_H_
#define DUPSIFT_FILESBBS_REWRITE_H_

#include <string>

#include "db/records.h"
#include "platform/platform.h"

namespace dupsift {

// An entry's lines are its entry line and the description lines right after
// it: lines that start with a blank or a tab and hold more than blanks, and
// lines that start with "|" or "+". The rewritten list keeps every other byte
// (line ends included), the owner, group and mode of the list it replaces,
// and a list that is a symbolic link is rewritten at its target.
//
// A rewrite is made in two steps, so that a mark can have its new list ready
// before it removes anything: prepare() writes the new list beside the old
// one and forced to disk, proves that the old one can be replaced and gives
// it its backup name; commit() then puts the new list in its place in one
// rename. Until then the list is as it was, and a rewrite dropped before its
// commit removes what it prepared.
class ListRewrite {
 public:
  // The rewrite of the section's list for `archive`: its entries removed
  // (`description` null) or each replaced by the one line "%-12.12s %s" of
  // its name and the description, which must outlive the rewrite.
  ListRewrite(platform::Env& env, const DirectoryRecord& directory, const ArchiveRecord& archive,
              const std::string* description);
  ~ListRewrite();
  ListRewrite(const ListRewrite&) = delete;
  ListRewrite& operator=(const ListRewrite&) = delete;

  // Reads the list and, when it holds an entry of the archive, prepares the
  // new one. A dry run reads and checks the list and its directory, and
  // writes nothing. False after a message when the list cannot be read or
  // the rewrite cannot be prepared; nothing is then left of it.
  [[nodiscard]] bool prepare(bool dry_run = false);
  // Whether the list holds an entry of the archive, and the lines that
  // leave it (or are replaced), each with its line end.
  bool matched() const { return matched_; }
  const std::string& removed() const { return removed_; }
  // Puts the prepared list in place of the old one; true at once when there
  // was nothing to prepare. False after a message; the old list stays.
  [[nodiscard]] bool commit();

 private:
  void report(const char* removing_format, const char* changing_format, const std::string& path);
  void discard();

  platform::Env& env_;
  const std::string name_;
  const std::string* description_;
  std::string configured_path_, list_path_, backup_path_, new_path_;
  bool matched_ = false;
  bool prepared_ = false;
  std::string removed_;
};

// Rewrites the section's FILES.BBS without the archive's entries and their
// description lines, the previous list kept under its backup name. False
// after a message when the list cannot be rewritten; it is then left as it
// was. A list without an entry of the archive is left as it is.
[[nodiscard]] bool remove_files_bbs_entry(platform::Env& env, const DirectoryRecord& directory,
                                          const ArchiveRecord& archive);

// Rewrites the section's FILES.BBS with each entry of the archive (its
// description lines included) replaced by the one line "%-12.12s %s" of its
// name and `description`, the previous list kept under its backup name.
// False after a message when the list cannot be rewritten (it is then left
// as it was) or holds no entry for the archive.
[[nodiscard]] bool rewrite_files_bbs_description(platform::Env& env,
                                                 const DirectoryRecord& directory,
                                                 const ArchiveRecord& archive,
                                                 const std::string& description);

// Reports that the list holds no entry for the archive.
void report_missing_entry(platform::Env& env, const DirectoryRecord& directory,
                          const ArchiveRecord& archive);

// The name a FILES.BBS is backed up under: its file name cut before the
// first "." followed by ".bak" (FILES.BBS gives FILES.bak).
std::string files_bbs_backup_path(const std::string& filesbbs_path);

// The name the new list is written under before it replaces FILES.BBS.
std::string files_bbs_new_path(const std::string& filesbbs_path);

}  // namespace dupsift

#endif  // DUPSIFT_FILESBBS_REWRITE_H_
