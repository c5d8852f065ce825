// What the CRCs that the archives record for their members prove of the
// comparison of two archives (/CrcMatch).
#ifndef DUPSIFT_ANALYSIS_CRC_PROOF_H_
#define DUPSIFT_ANALYSIS_CRC_PROOF_H_

#include <cstddef>

#include "analysis/match_search.h"

namespace dupsift {

// The pairs of members compared between two archives, as the match search
// pairs them: each member of the first that counts with the second's first
// member of its name.
struct CrcProof {
  size_t proven = 0;     // CRCs of one kind, equal
  size_t unproven = 0;   // CRCs missing, or of different kinds
  size_t differing = 0;  // CRCs of one kind that differ
  size_t unpaired = 0;   // members whose name the second does not hold
  bool all_proven() const { return unproven == 0 && differing == 0 && unpaired == 0; }
};

// The proof of the members of `archive` against those of `other`. A CRC of
// 0 is a real CRC where the archive records CRCs of a kind.
CrcProof prove_by_crc(const ContentsIndex& index, size_t archive, size_t other);

}  // namespace dupsift

#endif  // DUPSIFT_ANALYSIS_CRC_PROOF_H_
