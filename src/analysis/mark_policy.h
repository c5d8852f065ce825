// Which archives the DUPCONTENTS report marks '-' for PURGE (/Mark), and
// which copy of a set of perfect copies is kept (/Keep).
#ifndef DUPSIFT_ANALYSIS_MARK_POLICY_H_
#define DUPSIFT_ANALYSIS_MARK_POLICY_H_

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "analysis/match_groups.h"
#include "config/settings.h"
#include "db/database.h"

namespace dupsift {

// What the marks know of the list's archives beside their records.
struct MarkFacts {
  // Numbers the file each record names: two records of one file are never
  // both marked (the first in report order is).
  std::span<const uint32_t> file_ids;
  // By archive, the place of its section among the configured ones, for
  // /Keep=SECTION (lower first); empty: every archive in one section.
  std::span<const uint32_t> section_ranks;
  // With /CrcMatch: true when every member of the copy was proven by its
  // CRC against the kept one (or the archive a source is included within);
  // unset: every copy may be marked.
  std::function<bool(size_t copy, size_t kept)> proven;
};

// Decides, by archive of `list`, which ones the report marks for the /Mark
// policies over the report's `groups`. PERFECT: every copy of a set of
// perfect copies but the one kept, which is an intact copy when there is
// one (the first intact one with FIRST), chosen by the /Keep rules among
// the intact copies, each rule breaking the ties of those before it and the
// first copy in the report those that every rule leaves; a copy kept in one
// set is never marked for another, and with /CrcMatch a copy is marked only
// when `facts.proven` holds against the kept one. INCLUDED: a source that
// is Included Within an intact archive that is not marked (with /CrcMatch,
// one that `facts.proven` holds for). No group has
// all its archives marked: its source is then kept. An intact archive is
// never marked while a damaged one is kept in its place.
std::vector<bool> decide_marks(const Settings& settings, const std::vector<ArchiveListEntry>& list,
                               const std::vector<MatchGroup>& groups, const MarkFacts& facts);

}  // namespace dupsift

#endif  // DUPSIFT_ANALYSIS_MARK_POLICY_H_
