// The readers of the Commodore 64 and 128 archive formats: C64 ARC (also
// behind the BASIC loader of a self-dissolving archive, SDA, whatever the
// file is called), Lynx and Arkive. None has a mark of its own that another
// file could not hold by chance, so each is told by a header that must make
// sense as a whole.
//
// A member is named as a Commodore disk directory shows it: its PETSCII name
// without the shifted blanks that pad it, letters in upper case, other
// characters from blank to left arrow as they stand (a '/' is a character of
// the name, not a path), any other byte as '_'; the file type is not part of
// the name. The size is the one the format records. The formats hold no
// dates (the fields are zero) and no CRC of the members.
#ifndef DUPSIFT_LISTING_BUILTIN_COMMODORE_READER_H_
#define DUPSIFT_LISTING_BUILTIN_COMMODORE_READER_H_

#include <string_view>

#include "listing/builtin/byte_source.h"
#include "listing/builtin/read_result.h"

namespace dupsift::builtin {

// The member record of a Commodore file named `petscii_name`.
ContentsRecord petscii_member(std::string_view petscii_name, uint64_t size);

// True when the file opens a C64 ARC archive: its first member header, at
// the start or after an SDA's BASIC loader.
bool looks_like_c64_arc(ByteSource& source);
// Walks the member headers, block by block, to the end of the chain.
ReadResult read_c64_arc(ByteSource& source);

// True when the file opens a Lynx archive: a signature line holding "LYNX"
// at the start or after the BASIC loader.
bool looks_like_lynx(ByteSource& source);
// Reads the directory at the start of a Lynx archive.
ReadResult read_lynx(ByteSource& source);

// True when the file's first byte counts Arkive directory entries that are
// all there and all make sense.
bool looks_like_arkive(ByteSource& source);
// Reads the directory at the start of an Arkive archive.
ReadResult read_arkive(ByteSource& source);

}  // namespace dupsift::builtin

#endif  // DUPSIFT_LISTING_BUILTIN_COMMODORE_READER_H_
