// The LBR reader: the members of a CP/M library (LU, NULU and their kin).
#ifndef DUPSIFT_LISTING_BUILTIN_LBR_READER_H_
#define DUPSIFT_LISTING_BUILTIN_LBR_READER_H_

#include "listing/builtin/byte_source.h"
#include "listing/builtin/read_result.h"

namespace dupsift::builtin {

// True when the first bytes (at least 32 given) open a library: an active
// directory entry with a blank name at sector 0, at least one sector long.
bool looks_like_lbr(const uint8_t* head, size_t count);

// Reads the library's directory and, for each squeezed or crunched member,
// the name in the member's own header.
ReadResult read_lbr(ByteSource& source);

}  // namespace dupsift::builtin

#endif  // DUPSIFT_LISTING_BUILTIN_LBR_READER_H_
