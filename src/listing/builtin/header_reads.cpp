/*
 * Recognizes a leading program by its first two bytes, and serves header reads from one buffer
 * that is refilled from the requested offset when it doesn't hold the whole range.
 */
#include "listing/builtin/header_reads.h"

#include <algorithm>
#include <utility>

namespace dupsift::builtin {

bool opens_with_dos_program(ByteSource& source) {
  char mark[2];
  return source.read_at(0, mark, sizeof mark) == sizeof mark && mark[0] == 'M' && mark[1] == 'Z';
}

bool opens_with_commodore_program(ByteSource& source) {
  uint8_t address[2];
  if (source.read_at(0, address, sizeof address) != sizeof address) return false;
  // The load address of a BASIC program of the C64 (0x0801) or the C128
  // (0x1C01), as the loaders of self-dissolving archives begin.
  return address[0] == 0x01 && (address[1] == 0x08 || address[1] == 0x1c);
}

void PieceReader::adopt(std::vector<uint8_t> bytes, int64_t start) {
  buffer_ = std::move(bytes);
  start_ = start;
}

const uint8_t* PieceReader::read(int64_t offset, size_t count) {
  // Comparing the count with the bytes left avoids a sum that could overflow.
  if (offset < 0 || offset > source_.size() ||
      count > static_cast<uint64_t>(source_.size() - offset)) {
    return nullptr;
  }
  if (offset >= start_ && static_cast<uint64_t>(offset - start_) + count <= buffer_.size()) {
    return buffer_.data() + (offset - start_);
  }
  // Reads ahead by a piece, clipped to the end: with 65536-byte pieces, 32 bytes wanted at 65536
  // of 70000 fetch 4464.
  size_t length = static_cast<size_t>(
      std::min<uint64_t>(std::max(count, piece_), static_cast<uint64_t>(source_.size() - offset)));
  buffer_.resize(length);
  size_t got = source_.read_at(offset, buffer_.data(), length);
  // After a short read, drops the unfilled tail so that later calls can't take it for file data.
  buffer_.resize(got);
  start_ = offset;
  return got >= count ? buffer_.data() : nullptr;
}

}  // namespace dupsift::builtin
