// Which archives the DUPCONTENTS report marks '-' for PURGE (/Mark), and
// which copy of a set of perfect copies is kept (/Keep).
#ifndef DUPSIFT_ANALYSIS_MARK_POLICY_H_
#define DUPSIFT_ANALYSIS_MARK_POLICY_H_

#include <cstdint>
#include <vector>

#include "analysis/match_groups.h"
#include "config/settings.h"
#include "db/database.h"

namespace dupsift {

// Decides, by archive of `list`, which ones the report marks for the /Mark
// policies over the report's `groups`. PERFECT: every copy of a set of
// perfect copies but the one kept, which is an intact copy when there is
// one (the first intact one with FIRST), chosen by the /Keep rule among the
// intact copies (the earliest of copies equal for the rule); a copy kept in
// one set is never marked for another. INCLUDED: a source that is Included
// Within an intact archive that is not marked. `file_ids` numbers the file
// each record names: two records of one file are never both marked (the
// first in report order is). No group has all its archives marked: its
// source is then kept. An intact archive is never marked while a damaged
// one is kept in its place.
std::vector<bool> decide_marks(const Settings& settings, const std::vector<ArchiveListEntry>& list,
                               const std::vector<MatchGroup>& groups,
                               const std::vector<uint32_t>& file_ids);

}  // namespace dupsift

#endif  // DUPSIFT_ANALYSIS_MARK_POLICY_H_
