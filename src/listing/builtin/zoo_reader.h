// The ZOO reader: the members of a ZOO archive.
#ifndef DUPSIFT_LISTING_BUILTIN_ZOO_READER_H_
#define DUPSIFT_LISTING_BUILTIN_ZOO_READER_H_

#include "listing/builtin/byte_source.h"
#include "listing/builtin/read_result.h"

namespace dupsift::builtin {

// True when the first bytes (at least 24 given) open a ZOO archive: the
// archive tag at offset 20.
bool looks_like_zoo(const uint8_t* head, size_t count);

// Walks the chain of directory entries from the one the archive header
// names to the entry that ends it.
ReadResult read_zoo(ByteSource& source);

}  // namespace dupsift::builtin

#endif  // DUPSIFT_LISTING_BUILTIN_ZOO_READER_H_
