// The LZH reader: the members of an LZH (LHarc, LHA) archive, header levels
// 0, 1 and 2.
#ifndef DUPSIFT_LISTING_BUILTIN_LZH_READER_H_
#define DUPSIFT_LISTING_BUILTIN_LZH_READER_H_

#include "listing/builtin/byte_source.h"
#include "listing/builtin/read_result.h"

namespace dupsift::builtin {

// True when the first bytes (at least 7 given) open an LZH archive: a
// method such as "-lh5-" at offset 2.
bool looks_like_lzh(const uint8_t* head, size_t count);

// Walks the member headers from the start of the file to the end mark.
ReadResult read_lzh(ByteSource& source);

// Where an LZH archive begins after the MS-DOS program that opens the file
// (a self-extracting archive), within its first 64 KiB; -1 when there is
// none.
int64_t find_lzh_after_stub(ByteSource& source);

}  // namespace dupsift::builtin

#endif  // DUPSIFT_LISTING_BUILTIN_LZH_READER_H_
