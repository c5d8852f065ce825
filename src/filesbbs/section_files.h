// What a section's directory holds against its FILES.BBS: the files that no
// entry names, the entries whose file is missing, and the listed files of 0
// bytes. The other half of keeping a file area clean, beside the duplicate
// reports; ANALYZE /Report=UNLISTED shows it and PURGE checks it again
// before it acts on a marked finding.
#ifndef DUPSIFT_FILESBBS_SECTION_FILES_H_
#define DUPSIFT_FILESBBS_SECTION_FILES_H_

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace dupsift {

enum class FindingKind {
  kUnlisted,  // a regular file, or a link to one, that no entry names
  kMissing,   // an entry whose file is missing
  kEmpty,     // a listed file of 0 bytes
};

struct SectionFinding {
  FindingKind kind = FindingKind::kUnlisted;
  // The name as on disk, whole; for a missing entry as the list spells it.
  std::string name;
  // The file's size and last write (of the file a link points to); none
  // for a missing entry.
  int64_t size = 0;
  platform::DateTime date_time;
  // For an entry, the text after its name on its first line.
  std::string description;
  friend bool operator==(const SectionFinding&, const SectionFinding&) = default;
};

// Finds what the section at `directory` (empty: the current directory)
// holds against its list at `filesbbs_path`: first the entries, in the
// list's order (each name once), then the unlisted files in byte order. The
// list, its backup, the files a list edit prepares, names that begin with a
// dot, subdirectories and names that hold a control character or a
// backslash are no findings. False after "Could not open FILES.BBS file '%s' -- skipping."
// when the list cannot be read. The files of `run_files` (the program's
// own: its database, report, log and configuration) are no findings either.
[[nodiscard]] bool find_section_files(platform::Env& env, const std::string& filesbbs_path,
                                      const std::string& directory,
                                      std::vector<SectionFinding>* findings,
                                      const std::set<std::string>& run_files = {});

// The files at `paths` as find_section_files compares them (canonical
// paths), those that exist.
std::set<std::string> run_file_set(platform::Env& env, const std::vector<std::string>& paths);

}  // namespace dupsift

#endif  // DUPSIFT_FILESBBS_SECTION_FILES_H_
