// The archive files that a section's FILES.BBS names.
#ifndef DUPSIFT_FILESBBS_ARCHIVE_FILES_H_
#define DUPSIFT_FILESBBS_ARCHIVE_FILES_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/records.h"
#include "platform/platform.h"

namespace dupsift {

// Fills *info for the archive file at `path`; false after reporting why it
// cannot be read.
[[nodiscard]] bool query_archive_file(platform::Env& env, const std::string& path,
                                      platform::FileInfo* info);

// The size an archive record holds for a file of `size` bytes: cut to 31
// bits.
int32_t record_size_of(int64_t size);

// Whether the file is still the one the record was made from: the same size
// as the record holds, and a date to the minute that is its last-write date
// or (where a date reset set only that) its creation date.
bool is_file_as_indexed(const platform::FileInfo& info, const ArchiveRecord& record);

// Where the archive file at `path` lies once every link is resolved.
enum class FilePlace {
  kInSection,  // in the section's own directory
  kOutside,    // elsewhere: a link leads out of the section
  kMissing,    // there is no such file
};

// Where the archive file at `path` lies against the section `directory`
// (empty: the current directory), both resolved to their canonical paths.
// *canonical (when given) receives the file's canonical path.
FilePlace place_of_archive_file(platform::Env& env, const std::string& directory,
                                const std::string& path, std::string* canonical = nullptr);

// How the name of a FILES.BBS entry was found among the files of its
// section's directory.
enum class ListedFileMatch {
  kExact,    // a file of the name as the list spells it
  kFolded,   // one file whose name differs from it only in case
  kSeveral,  // several such files, none spelt exactly as listed
  kMissing,  // no file of that name in any case
};

// The file a FILES.BBS entry names.
struct ListedFile {
  ListedFileMatch match = ListedFileMatch::kMissing;
  // The directory joined with the name found (for kSeveral the first in
  // byte order; for kMissing the name as spelt).
  std::string path;
  std::string name;
  // For kSeveral, every name that differs from the spelling only in case,
  // in byte order.
  std::vector<std::string> names;
};

// Finds the file that the entry spelt `spelling` names in `directory`: the
// name exactly as spelt when such a file exists (the database holds names
// upper-cased, the disk may not), else the names that equal it ignoring
// case. Every action that opens an indexed file takes it this way.
ListedFile find_listed_file(platform::Env& env, const std::string& directory,
                            const std::string& spelling);
// find_listed_file from the listing of the directory that the environment
// keeps (Env::case_variants, read once per run and kept true for the
// program's own changes), without a call to the system per name: for BUILD
// and UPDATE, which look up every name of their sections.
ListedFile find_listed_file_in_listing(platform::Env& env, const std::string& directory,
                                       const std::string& spelling);

// Fills *info for the file that the entry spelt `spelling` names in
// `directory` (best as Env::resolve gives it) from a stat by path, nothing
// opened: one stat when a file of that spelling exists, else the file that
// find_listed_file finds (*found, when given, receives it). False with
// *error set when there is none or it is no regular file.
[[nodiscard]] bool stat_listed_file(platform::Env& env, const std::string& directory,
                                    const std::string& spelling, platform::FileInfo* info,
                                    int* error, ListedFile* found = nullptr);

// is_file_as_indexed for a file stated by Env::stat_file at `path`: the
// creation date a date reset stored is read, by path, only when the size
// matches and the last write time does not.
bool is_stated_file_as_indexed(platform::Env& env, const std::string& path, platform::FileInfo info,
                               const ArchiveRecord& record);

// Calls `entry` with each entry line of the list at `filesbbs_path`, in
// order (the first piece of a line too long for one); false when the list
// cannot be opened.
bool read_entry_lines(platform::Env& env, const std::string& filesbbs_path,
                      const std::function<void(std::string_view line)>& entry);

// The path of a listed name as messages show it: its directory as the file
// system knows it, and the name as the list spells it.
std::string shown_listed_path(platform::Env& env, const std::string& directory,
                              const std::string& spelling);

// How each archive name is spelt in its FILES.BBS, each list read once.
class ListedSpellings {
 public:
  explicit ListedSpellings(platform::Env& env) : env_(env) {}
  // The first entry of `name` (upper case) in the list at `filesbbs_path`
  // as the list spells it; `name` itself when the list has no such entry or
  // cannot be read.
  std::string spelling(const std::string& filesbbs_path, const std::string& name);

 private:
  platform::Env& env_;
  std::map<std::string, std::unordered_map<std::string, std::string>> lists_;
};

// Reports why Env::query_file_info failed for the archive at `path`, as
// query_archive_file does.
void report_archive_query_failure(platform::Env& env, const std::string& path, int error,
                                  bool opened);

}  // namespace dupsift

#endif  // DUPSIFT_FILESBBS_ARCHIVE_FILES_H_
