// The ARJ reader: the members of an ARJ archive.
#ifndef DUPSIFT_LISTING_BUILTIN_ARJ_READER_H_
#define DUPSIFT_LISTING_BUILTIN_ARJ_READER_H_

#include "listing/builtin/byte_source.h"
#include "listing/builtin/read_result.h"

namespace dupsift::builtin {

// True when the first bytes (at least 2 given) open an ARJ archive.
bool looks_like_arj(const uint8_t* head, size_t count);

// Reads the main header, then every local header to the end header.
ReadResult read_arj(ByteSource& source);

// Where an ARJ archive begins after the MS-DOS program that opens the file
// (a self-extracting archive), within its first 64 KiB: the first main
// header whose CRC holds. -1 when there is none.
int64_t find_arj_after_stub(ByteSource& source);

}  // namespace dupsift::builtin

#endif  // DUPSIFT_LISTING_BUILTIN_ARJ_READER_H_
