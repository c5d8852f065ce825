/*
 * Merges two archives' name-sorted member lists in one pass and tallies the first archive's
 * members by CRC outcome, so swapping the archives can change the counts.
 */
#include "analysis/crc_proof.h"

#include <span>

namespace dupsift {

CrcProof prove_by_crc(const ContentsIndex& index, size_t archive, size_t other) {
  const MemberIndex& members = index.members();
  std::span<const MemberIndex::NamedMember> by_name = members.members(archive);
  std::span<const MemberIndex::NamedMember> held = members.members(other);
  const ArchiveListEntry& a = index.list()[archive];
  const ArchiveListEntry& b = index.list()[other];
  const CrcKind kind = a.record.crc_kind();
  const bool comparable = kind != CrcKind::kNone && kind == b.record.crc_kind();
  CrcProof proof;
  // Both lists are sorted by name number, and the first entry of a name is
  // its first member.
  size_t at = 0;
  // A match leaves `at` in place, so a repeated name meets the same first member: names 3, 3, 7
  // against 3, 5 give two pairs and one unpaired.
  for (const MemberIndex::NamedMember& member : by_name) {
    while (at < held.size() && held[at].name < member.name) ++at;
    if (at == held.size() || held[at].name != member.name) {
      ++proof.unpaired;
    } else if (!comparable) {
      // Without a shared CRC kind, even equal values prove nothing.
      ++proof.unproven;
    } else if (a.members[member.position].crc == b.members[held[at].position].crc) {
      ++proof.proven;
    } else {
      ++proof.differing;
    }
  }
  return proof;
}

}  // namespace dupsift
