// The file sections a FileSectionTree statement stands for: every directory
// at or below its root that holds a FILES.BBS list.
#ifndef DUPSIFT_CONFIG_SECTION_TREE_H_
#define DUPSIFT_CONFIG_SECTION_TREE_H_

#include <string>
#include <string_view>
#include <vector>

#include "config/definitions.h"
#include "platform/platform.h"

namespace dupsift {

// Why a tree could not be walked.
enum class SectionTreeFault { kNone, kRootMissing, kRootNotDirectory, kRootUnreadable };

struct SectionTreeWalk {
  // The sections in byte order of their directories. A directory is the
  // root as written, without a closing separator, and the names below it
  // joined with "/"; its list is the first entry in byte order that is a
  // regular file (or a link to one) named FILES.BBS in any case.
  std::vector<FileSectionDefinition> sections;
  SectionTreeFault fault = SectionTreeFault::kNone;
  int error = 0;  // the system error of kRootUnreadable
};

// Walks the tree at `root`. Links to directories below the root are not
// followed; a directory that cannot be read below the root is passed over,
// and so is each of `left_out` (the quarantine and the work directory, as
// configured; one that does not exist leaves nothing out) with everything
// below it. Nothing is reported: the caller names its line.
SectionTreeWalk find_file_sections(platform::Env& env, std::string_view root,
                                   const std::vector<std::string>& left_out);

}  // namespace dupsift

#endif  // DUPSIFT_CONFIG_SECTION_TREE_H_
