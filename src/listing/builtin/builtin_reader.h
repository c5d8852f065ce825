// The builtin readers' entry point: tells an archive's format by its first
// bytes, whatever the file is called, and reads it with the reader of that
// format.
//
//   ZIP                       zip_reader (also a ZIP after other data)
//   ARC, ARK, PAK             arc_reader (also after leading bytes)
//   ARJ                       arj_reader (also after a DOS program)
//   LZH, LHA                  lzh_reader (also after a DOS program)
//   LBR (CP/M library)        lbr_reader
//   ZOO                       zoo_reader
//   RAR, 7Z, CAB, TAR, TGZ    libarchive_reader
//   C64 ARC, SDA, LNX         commodore_reader (also Arkive, an ARK)
//
// An archive after a program (self-extracting) or other leading bytes is
// searched for in the file's first 64 KiB (header_reads.h) and read from
// where it begins. Anything else is kNotRead.
#ifndef DUPSIFT_LISTING_BUILTIN_BUILTIN_READER_H_
#define DUPSIFT_LISTING_BUILTIN_BUILTIN_READER_H_

#include <string_view>

#include "listing/builtin/byte_source.h"
#include "listing/builtin/read_result.h"
#include "platform/platform.h"

namespace dupsift::builtin {

enum class ArchiveFormat {
  kUnknown,
  kZip,
  kArc,
  kArj,
  kLzh,
  kLbr,
  kZoo,
  kLibarchive,
  kC64Arc,
  kLynx,
  kArkive,
};

// The format the first bytes of `source` announce; kZip also for a file
// whose tail holds a ZIP end record. For an archive after a stub, its
// format, and `*start` (when given) is where it begins; else 0.
ArchiveFormat detect_format(ByteSource& source, int64_t* start = nullptr);

// Reads the archive in `source`. Safe to call from several threads at once
// on different sources.
ReadResult read_archive(ByteSource& source);

// Opens the archive at `path` through `env` and reads it; kUnreadable when
// it cannot be opened.
ReadResult read_archive_file(platform::Env& env, std::string_view path);

}  // namespace dupsift::builtin

#endif  // DUPSIFT_LISTING_BUILTIN_BUILTIN_READER_H_
