// The reader of the formats that libarchive reads for us: RAR (1.5 to 5),
// 7Z, CAB and TAR, the last also compressed with gzip. No other format or
// filter of the library is enabled.
#ifndef DUPSIFT_LISTING_BUILTIN_LIBARCHIVE_READER_H_
#define DUPSIFT_LISTING_BUILTIN_LIBARCHIVE_READER_H_

#include "listing/builtin/byte_source.h"
#include "listing/builtin/read_result.h"

namespace dupsift::builtin {

// True when the first bytes (up to 512 given) open an archive of one of
// those formats: the marks of RAR, 7Z, CAB and gzip, and a tar header
// with its "ustar" mark.
bool looks_like_libarchive_format(const uint8_t* head, size_t count);

// Reads every entry header. kNotRead when libarchive recognizes none of its
// enabled formats; kUnreadable when it recognizes one but cannot read the
// first header.
ReadResult read_with_libarchive(ByteSource& source);

}  // namespace dupsift::builtin

#endif  // DUPSIFT_LISTING_BUILTIN_LIBARCHIVE_READER_H_
