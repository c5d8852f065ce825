// Text output at the speed of copying it: an output buffer that gathers the
// lines of a report or listing in a large block of memory and hands them to
// a stream with one fwrite when the block is full or on demand, with append
// operations that write what the program's printf conversions write (%d and
// %ld with a width and the '-' or '0' flag, %s with a width and precision,
// %c, and %.Nf with a width), byte for byte.
//
// The bytes wait in the buffer until flush(): before anything else writes
// to the same stream (a message, a line written with printf), flush, or the
// order of the bytes changes.
#ifndef DUPSIFT_UTIL_FORMAT_H_
#define DUPSIFT_UTIL_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>

namespace dupsift {

// How a conversion fills its width: blanks before it (no flag), blanks after
// it ('-'), or zeros between the sign and the digits ('0', numbers only).
enum class Fill { kRight, kLeft, kZeros };

class OutputBuffer {
 public:
  static constexpr size_t kDefaultCapacity = size_t{1} << 20;

  // Writes to `stream`, which must outlive the buffer.
  explicit OutputBuffer(std::FILE* stream, size_t capacity = kDefaultCapacity);
  // Flushes what is left.
  ~OutputBuffer();
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  std::FILE* stream() const { return stream_; }

  // Hands the buffered bytes to the stream (the stream's own buffer is not
  // flushed). A short write is remembered in failed().
  void flush();
  // True once a write to the stream has come up short.
  bool failed() const { return failed_; }

  // The bytes as they are; "%s" without width.
  void append(std::string_view text);
  // "%c".
  void append(char c) {
    if (used_ == capacity_) flush();
    data_[used_++] = c;
  }
  // "%*.*s": at most `precision` bytes of the text (all when negative), in a
  // field of `width`; Fill::kZeros fills with blanks, as printf does.
  void append_text(std::string_view text, int width, Fill fill = Fill::kRight,
                   int precision = -1);
  // "%*d" and "%*ld" with the fill's flag.
  void append_decimal(int64_t value, int width = 0, Fill fill = Fill::kRight);
  // "%*.*f" (and "%*.*lf") with the fill's flag: the exact binary value
  // rounded to `precision` decimals as printf rounds it.
  void append_fixed(double value, int precision, int width = 0, Fill fill = Fill::kRight);

 private:
  // Makes room for `count` bytes after the buffered ones; false when they
  // can never fit.
  bool reserve(size_t count) {
    if (capacity_ - used_ >= count) return true;
    flush();
    return capacity_ >= count;
  }
  void append_repeated(char c, size_t count);
  // A converted number: its sign (or none), its digits, in the width.
  void append_number(std::string_view sign, std::string_view digits, int width, Fill fill);

  std::FILE* stream_;
  size_t capacity_;
  std::unique_ptr<char[]> data_;
  size_t used_ = 0;
  bool failed_ = false;
};

}  // namespace dupsift

#endif  // DUPSIFT_UTIL_FORMAT_H_
