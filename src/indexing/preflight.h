// What BUILD and UPDATE check before they touch the database files.
#ifndef DUPSIFT_INDEXING_PREFLIGHT_H_
#define DUPSIFT_INDEXING_PREFLIGHT_H_

#include <string>

#include "config/definitions.h"
#include "config/settings.h"
#include "indexing/build.h"
#include "platform/platform.h"

namespace dupsift {

// True when the archiver lists archives in the program itself: its
// ArchiveList is "builtin" (without regard to case), and it needs no
// program and no work file.
bool is_builtin_archiver(const ArchiverDefinition& archiver);

// Checks that the run can list what the database's sections hold: the
// program of every archiver that an entry of a readable FILES.BBS needs is
// found on PATH, and, when any such program is to be run, a work file can
// be made in the WorkDirectory. False after one message that names what is
// wrong; the caller then ends the action before the database is opened, so
// its files stay as they were. A FILES.BBS that cannot be opened is left to
// the scan, which reports it and goes on with the other sections. *lists
// receives the sections' lists as read here, for the stage, so that the
// action reads each FILES.BBS once.
[[nodiscard]] bool check_indexing_preconditions(const Settings& settings,
                                                const Configuration& configuration,
                                                const DatabaseDefinition& database,
                                                platform::Env& env, SectionLists* lists);

}  // namespace dupsift

#endif  // DUPSIFT_INDEXING_PREFLIGHT_H_
