// The ZIP reader: the members of a ZIP archive as its central directory
// lists them.
#ifndef DUPSIFT_LISTING_BUILTIN_ZIP_READER_H_
#define DUPSIFT_LISTING_BUILTIN_ZIP_READER_H_

#include "listing/builtin/byte_source.h"
#include "listing/builtin/read_result.h"

namespace dupsift::builtin {

// True when the first bytes (at least 4 given) open a ZIP archive.
bool looks_like_zip(const uint8_t* head, size_t count);

// Reads the end record from the tail of the file and the central directory
// it points to. Where there is no usable central directory, the local
// headers are walked from the start instead, and the result is kDamaged
// (kUnreadable when not even the first local header can be read).
ReadResult read_zip(ByteSource& source);

// Where the first local header of a ZIP archive lies after the MS-DOS
// program that opens the file (a self-extracting archive), within its first
// 64 KiB; -1 when there is none.
int64_t find_zip_after_stub(ByteSource& source);

}  // namespace dupsift::builtin

#endif  // DUPSIFT_LISTING_BUILTIN_ZIP_READER_H_
