// How the builtin readers read what they cannot trust: a run of headers
// whose length a header claims is read in bounded pieces, so that memory
// follows the headers found rather than the sizes claimed; and an archive
// that follows a program or other leading bytes (a self-extracting
// archive) is found by searching the first 64 KiB for its first header and
// read through a view that begins there.
#ifndef DUPSIFT_LISTING_BUILTIN_HEADER_READS_H_
#define DUPSIFT_LISTING_BUILTIN_HEADER_READS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "listing/builtin/byte_source.h"

namespace dupsift::builtin {

// How far into a file the search for an archive after a stub goes.
inline constexpr int64_t kStubSearchLimit = 64 * 1024;

// Reads a source in pieces through one buffer that is refilled as the reads
// move on: a read of `count` bytes holds at most max(count, piece) bytes.
class PieceReader {
 public:
  PieceReader(ByteSource& source, size_t piece) : source_(source), piece_(piece) {}

  // Lets the reader use bytes already read from `start` (the tail of the
  // file, say) before it reads again.
  void adopt(std::vector<uint8_t> bytes, int64_t start);

  // The `count` bytes at `offset`, valid until the next call; nullptr when
  // the source holds fewer.
  const uint8_t* read(int64_t offset, size_t count);

  int64_t size() const { return source_.size(); }

 private:
  ByteSource& source_;
  size_t piece_;
  std::vector<uint8_t> buffer_;
  int64_t start_ = 0;
};

// The bytes of another source from `start` to its end, as a source of its
// own (offsets relative to `start`).
class SourceView : public ByteSource {
 public:
  SourceView(ByteSource& source, int64_t start) : source_(source), start_(start) {}
  int64_t size() const override { return source_.size() - start_; }
  size_t read_at(int64_t offset, void* buffer, size_t count) override {
    if (offset < 0 || offset >= size()) return 0;
    return source_.read_at(start_ + offset, buffer, count);
  }

 private:
  ByteSource& source_;
  int64_t start_;
};

// True when the source opens with an MS-DOS program's mark, "MZ".
bool opens_with_dos_program(ByteSource& source);
// True when the source opens with the load address of a C64 or C128 BASIC
// program, as the loader of a Commodore self-extracting archive does.
bool opens_with_commodore_program(ByteSource& source);

// The first offset in [from, kStubSearchLimit) at which `accept(source, at,
// bytes, count)` holds, where `bytes` are the `count` (at least 1, up to 64)
// bytes from `at`; -1 when there is none.
template <typename Accept>
int64_t find_header_after_stub(ByteSource& source, int64_t from, Accept accept) {
  constexpr size_t kLook = 64;
  PieceReader reader(source, static_cast<size_t>(kStubSearchLimit) + kLook);
  int64_t end = source.size() < kStubSearchLimit ? source.size() : kStubSearchLimit;
  for (int64_t at = from; at < end; ++at) {
    size_t count = static_cast<size_t>(source.size() - at < static_cast<int64_t>(kLook)
                                           ? source.size() - at
                                           : static_cast<int64_t>(kLook));
    const uint8_t* bytes = reader.read(at, count);
    if (bytes == nullptr) return -1;
    if (accept(source, at, bytes, count)) return at;
  }
  return -1;
}

}  // namespace dupsift::builtin

#endif  // DUPSIFT_LISTING_BUILTIN_HEADER_READS_H_
