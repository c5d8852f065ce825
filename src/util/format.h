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
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/platform.h"

namespace dupsift {

// How a conversion fills its width: blanks before it (no flag), blanks after
// it ('-'), or zeros between the sign and the digits ('0', numbers only).
enum class Fill { kRight, kLeft, kZeros };

// The two digits of every number below 100, for converting two digits at a
// time.
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the two digits of `value` (0 to 99) at `out`.
inline void write_pair(char* out, unsigned value) {
  out[0] = kDigitPairs[2 * value];
  out[1] = kDigitPairs[2 * value + 1];
}

// Writes the decimal in its width at `out`, which has room for the width
// and 20 bytes; returns the bytes written.
inline size_t write_decimal(char* out, int64_t value, int width, Fill fill) {
  char digits[20];
  char* end = digits + sizeof digits;
  char* begin = end;
  // The magnitude as unsigned, so that the most negative value has one.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  while (magnitude >= 100) {
    begin -= 2;
    write_pair(begin, static_cast<unsigned>(magnitude % 100));
    magnitude /= 100;
  }
  if (magnitude >= 10) {
    begin -= 2;
    write_pair(begin, static_cast<unsigned>(magnitude));
  } else {
    *--begin = static_cast<char>('0' + magnitude);
  }
  size_t count = static_cast<size_t>(end - begin);
  size_t length = count + (value < 0 ? 1 : 0);
  size_t pad =
      width > 0 && static_cast<size_t>(width) > length ? static_cast<size_t>(width) - length : 0;
  char* at = out;
  if (fill == Fill::kRight) {
    for (size_t k = 0; k < pad; ++k) *at++ = ' ';
  }
  if (value < 0) *at++ = '-';
  if (fill == Fill::kZeros) {
    for (size_t k = 0; k < pad; ++k) *at++ = '0';
  }
  for (size_t k = 0; k < count; ++k) *at++ = begin[k];
  if (fill == Fill::kLeft) {
    for (size_t k = 0; k < pad; ++k) *at++ = ' ';
  }
  return static_cast<size_t>(at - out);
}

// Writes "MM/DD/YYYY HH:MM:SS", the one form in which the program shows a
// date and time, at `out`, which has room for 64 bytes; returns the bytes
// written. Fields out of their range are written as they are, as "%02d"
// writes them.
inline size_t write_date_time(char* out, const platform::DateTime& when) {
  auto pair = [](int field) { return static_cast<unsigned>(field) <= 99; };
  // The fields of a real date: two digits each and four of the year.
  if (pair(when.month) && pair(when.day) && static_cast<unsigned>(when.year) <= 9999 &&
      pair(when.hour) && pair(when.minute) && pair(when.second)) {
    write_pair(out, static_cast<unsigned>(when.month));
    out[2] = '/';
    write_pair(out + 3, static_cast<unsigned>(when.day));
    out[5] = '/';
    write_pair(out + 6, static_cast<unsigned>(when.year) / 100);
    write_pair(out + 8, static_cast<unsigned>(when.year) % 100);
    out[10] = ' ';
    write_pair(out + 11, static_cast<unsigned>(when.hour));
    out[13] = ':';
    write_pair(out + 14, static_cast<unsigned>(when.minute));
    out[16] = ':';
    write_pair(out + 17, static_cast<unsigned>(when.second));
    return 19;
  }
  char* at = out;
  at += write_decimal(at, when.month, 2, Fill::kZeros);
  *at++ = '/';
  at += write_decimal(at, when.day, 2, Fill::kZeros);
  *at++ = '/';
  at += write_decimal(at, when.year, 4, Fill::kZeros);
  *at++ = ' ';
  at += write_decimal(at, when.hour, 2, Fill::kZeros);
  *at++ = ':';
  at += write_decimal(at, when.minute, 2, Fill::kZeros);
  *at++ = ':';
  at += write_decimal(at, when.second, 2, Fill::kZeros);
  return static_cast<size_t>(at - out);
}

// A date and time as text, for a line written with printf.
struct DateText {
  char text[64];
  const char* c_str() const { return text; }
};
inline DateText format_date_time(const platform::DateTime& when) {
  DateText date;
  date.text[write_date_time(date.text, when)] = '\0';
  return date;
}

class OutputBuffer {
 public:
  static constexpr size_t kDefaultCapacity = size_t{1} << 20;

  // Writes to `stream`, which must outlive the buffer. Without a stream
  // (nullptr) the bytes stay in memory, the block growing as they come,
  // until they are taken with bytes() and clear(): a piece of a listing
  // made on one thread and written by another.
  explicit OutputBuffer(std::FILE* stream, size_t capacity = kDefaultCapacity);
  // Flushes what is left.
  ~OutputBuffer();
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  std::FILE* stream() const { return stream_; }

  // Hands the buffered bytes to the stream (the stream's own buffer is not
  // flushed). A short write is remembered in failed(). Without a stream the
  // bytes stay.
  void flush();
  // True once a write to the stream has come up short.
  bool failed() const { return failed_; }

  // The bytes buffered and not yet handed to a stream.
  std::string_view bytes() const { return std::string_view(data_.get(), used_); }
  // Drops the buffered bytes; the block is kept for the next ones.
  void clear() { used_ = 0; }
  // Flushes, then hands `block` to the stream as it is, in one write
  // (without a stream, appends it).
  void write_block(std::string_view block);

  // The bytes as they are; "%s" without width.
  void append(std::string_view text) {
    if (capacity_ - used_ >= text.size()) {
      // Most texts are a few bytes: a loop spares the call.
      char* out = data_.get() + used_;
      if (text.size() <= 16) {
        for (size_t k = 0; k < text.size(); ++k) out[k] = text[k];
      } else {
        std::memcpy(out, text.data(), text.size());
      }
      used_ += text.size();
      return;
    }
    append_beyond(text);
  }
  // "%c".
  void append(char c) {
    if (used_ == capacity_) make_room(1);
    data_[used_++] = c;
  }
  // "%*.*s": at most `precision` bytes of the text (all when negative), in a
  // field of `width`; Fill::kZeros fills with blanks, as printf does.
  void append_text(std::string_view text, int width, Fill fill = Fill::kRight, int precision = -1) {
    if (precision >= 0 && text.size() > static_cast<size_t>(precision)) {
      text = text.substr(0, static_cast<size_t>(precision));
    }
    size_t pad = width > 0 && static_cast<size_t>(width) > text.size()
                     ? static_cast<size_t>(width) - text.size()
                     : 0;
    if (fill != Fill::kLeft) append_repeated(' ', pad);
    append(text);
    if (fill == Fill::kLeft) append_repeated(' ', pad);
  }
  // "%*d" and "%*ld" with the fill's flag.
  void append_decimal(int64_t value, int width = 0, Fill fill = Fill::kRight) {
    // "%02d" of a date or time field, the most common conversion.
    if (width == 2 && fill == Fill::kZeros && value >= 0 && value <= 99 && capacity_ - used_ >= 2) {
      data_[used_] = static_cast<char>('0' + value / 10);
      data_[used_ + 1] = static_cast<char>('0' + value % 10);
      used_ += 2;
      return;
    }
    // A sign, 19 digits and the fill of the widest column a line uses.
    constexpr size_t kRoom = 64;
    if (width <= static_cast<int>(kRoom) - 20 && (capacity_ - used_ >= kRoom || reserve(kRoom))) {
      used_ += write_decimal(data_.get() + used_, value, width, fill);
      return;
    }
    append_wide_decimal(value, width, fill);
  }
  // "%*.*f" (and "%*.*lf") with the fill's flag: the exact binary value
  // rounded to `precision` decimals as printf rounds it.
  void append_fixed(double value, int precision, int width = 0, Fill fill = Fill::kRight);
  // "MM/DD/YYYY HH:MM:SS" (write_date_time).
  void append_date_time(const platform::DateTime& when) {
    if (reserve(64)) {
      used_ += write_date_time(data_.get() + used_, when);
      return;
    }
    // A buffer smaller than the widest date takes it piece by piece.
    char text[64];
    append(std::string_view(text, write_date_time(text, when)));
  }

  // Room for `count` bytes to be written in place, for a line of fixed
  // columns written at once: where they go, or nullptr when the buffer can
  // never hold them. commit(n) then takes the first n of them.
  char* claim(size_t count) { return reserve(count) ? data_.get() + used_ : nullptr; }
  void commit(size_t count) { used_ += count; }

 private:
  // Makes room for `count` bytes after the buffered ones; false when they
  // can never fit.
  bool reserve(size_t count) {
    if (capacity_ - used_ >= count) return true;
    return make_room(count);
  }
  // reserve() when the block is too full: flushes it, or without a stream
  // grows it.
  bool make_room(size_t count);
  void append_repeated(char c, size_t count) {
    if (capacity_ - used_ >= count) {
      char* out = data_.get() + used_;
      for (size_t k = 0; k < count; ++k) out[k] = c;
      used_ += count;
      return;
    }
    append_repeated_beyond(c, count);
  }
  // The slow paths: more than the buffer has room for.
  void append_beyond(std::string_view text);
  void append_repeated_beyond(char c, size_t count);
  void append_wide_decimal(int64_t value, int width, Fill fill);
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
