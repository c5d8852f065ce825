#include "listing/builtin/builtin_reader.h"

#include "listing/builtin/arc_reader.h"
#include "listing/builtin/arj_reader.h"
#include "listing/builtin/commodore_reader.h"
#include "listing/builtin/header_reads.h"
#include "listing/builtin/lbr_reader.h"
#include "listing/builtin/libarchive_reader.h"
#include "listing/builtin/lzh_reader.h"
#include "listing/builtin/zip_reader.h"
#include "listing/builtin/zoo_reader.h"

namespace dupsift::builtin {
namespace {

// The tar mark lies furthest in, at 257.
constexpr size_t kHeadSize = 512;

// True when the last bytes of the file hold a ZIP end record.
bool has_zip_end_record(ByteSource& source) {
  constexpr size_t kTail = 22 + 65535;
  int64_t size = source.size();
  size_t count = static_cast<size_t>(size < static_cast<int64_t>(kTail) ? size : kTail);
  std::string tail(count, '\0');
  if (source.read_at(size - static_cast<int64_t>(count), tail.data(), count) != count) {
    return false;
  }
  return tail.find("PK\x05\x06") != std::string::npos;
}

// The format of an archive that a stub precedes, and where it begins.
ArchiveFormat find_archive_after_stub(ByteSource& source, int64_t* start) {
  struct Stubbed {
    ArchiveFormat format;
    int64_t (*find)(ByteSource&);
  };
  const Stubbed formats[] = {{ArchiveFormat::kZip, find_zip_after_stub},
                             {ArchiveFormat::kLzh, find_lzh_after_stub},
                             {ArchiveFormat::kArj, find_arj_after_stub},
                             {ArchiveFormat::kArc, find_arc_after_stub}};
  for (const Stubbed& stubbed : formats) {
    int64_t at = stubbed.find(source);
    if (at > 0) {
      if (start != nullptr) *start = at;
      return stubbed.format;
    }
  }
  return ArchiveFormat::kUnknown;
}

}  // namespace

ArchiveFormat detect_format(ByteSource& source, int64_t* start) {
  if (start != nullptr) *start = 0;
  uint8_t head[kHeadSize];
  size_t count = source.read_at(0, head, sizeof head);
  if (looks_like_zip(head, count)) return ArchiveFormat::kZip;
  if (looks_like_arj(head, count)) return ArchiveFormat::kArj;
  if (looks_like_arc(head, count)) return ArchiveFormat::kArc;
  if (looks_like_lzh(head, count)) return ArchiveFormat::kLzh;
  if (looks_like_lbr(head, count)) return ArchiveFormat::kLbr;
  if (looks_like_zoo(head, count)) return ArchiveFormat::kZoo;
  if (looks_like_libarchive_format(head, count)) return ArchiveFormat::kLibarchive;
  if (has_zip_end_record(source)) return ArchiveFormat::kZip;
  // The Commodore formats have no mark of their own, and they are told at
  // the start of the file, before an archive is searched for after a stub.
  if (looks_like_c64_arc(source)) return ArchiveFormat::kC64Arc;
  if (looks_like_lynx(source)) return ArchiveFormat::kLynx;
  if (looks_like_arkive(source)) return ArchiveFormat::kArkive;
  return find_archive_after_stub(source, start);
}

ReadResult read_archive(ByteSource& source) {
  int64_t start = 0;
  ArchiveFormat format = detect_format(source, &start);
  SourceView view(source, start);
  ByteSource& archive = start == 0 ? source : view;
  switch (format) {
    case ArchiveFormat::kZip:
      return read_zip(source);
    case ArchiveFormat::kArc:
      return read_arc(archive);
    case ArchiveFormat::kArj:
      return read_arj(archive);
    case ArchiveFormat::kLzh:
      return read_lzh(archive);
    case ArchiveFormat::kLbr:
      return read_lbr(source);
    case ArchiveFormat::kZoo:
      return read_zoo(source);
    case ArchiveFormat::kLibarchive: {
      ReadResult result = read_with_libarchive(source);
      // Its mark was there: the archive is of a format we read, but damaged.
      if (result.status == ReadStatus::kNotRead) result.status = ReadStatus::kUnreadable;
      return result;
    }
    case ArchiveFormat::kC64Arc:
      return read_c64_arc(source);
    case ArchiveFormat::kLynx:
      return read_lynx(source);
    case ArchiveFormat::kArkive:
      return read_arkive(source);
    case ArchiveFormat::kUnknown:
      break;
  }
  // libarchive knows marks beyond the first bytes (self-extracting RAR, tar
  // without the ustar mark); it says kNotRead for anything else.
  return read_with_libarchive(source);
}

ReadResult read_archive_file(platform::Env& env, std::string_view path) {
  std::unique_ptr<FileSource> source = open_file_source(env, path);
  if (!source) {
    ReadResult result;
    result.status = ReadStatus::kUnreadable;
    return result;
  }
  return read_archive(*source);
}

}  // namespace dupsift::builtin
