// The ARC reader: the members of an ARC archive (also ARK and PAK, the same
// format under other names).
#ifndef DUPSIFT_LISTING_BUILTIN_ARC_READER_H_
#define DUPSIFT_LISTING_BUILTIN_ARC_READER_H_

#include "listing/builtin/byte_source.h"
#include "listing/builtin/read_result.h"

namespace dupsift::builtin {

// True when the first bytes (at least 2 given) open an ARC archive. The
// Commodore archivers' ARC files do not: they open with their own version
// byte, not the ARC mark.
bool looks_like_arc(const uint8_t* head, size_t count);

// Walks the member headers from the start of the file to the end mark.
ReadResult read_arc(ByteSource& source);

// Where an ARC archive begins after leading bytes (a program that unpacks
// it, or a byte put before it), within the first 64 KiB: the first header
// from which the archive reads whole. -1 when there is none.
int64_t find_arc_after_stub(ByteSource& source);

}  // namespace dupsift::builtin

#endif  // DUPSIFT_LISTING_BUILTIN_ARC_READER_H_
