#include "util/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace dupsift {

OutputBuffer::OutputBuffer(std::FILE* stream, size_t capacity)
    : stream_(stream), capacity_(capacity == 0 ? 1 : capacity), data_(new char[capacity_]) {}

OutputBuffer::~OutputBuffer() { flush(); }

void OutputBuffer::flush() {
  if (used_ == 0 || stream_ == nullptr) return;
  if (std::fwrite(data_.get(), 1, used_, stream_) != used_) failed_ = true;
  used_ = 0;
}

bool OutputBuffer::make_room(size_t count) {
  if (stream_ != nullptr) {
    flush();
    return capacity_ >= count;
  }
  size_t capacity = std::max(capacity_ * 2, used_ + count);
  std::unique_ptr<char[]> data(new char[capacity]);
  std::memcpy(data.get(), data_.get(), used_);
  data_ = std::move(data);
  capacity_ = capacity;
  return true;
}

void OutputBuffer::write_block(std::string_view block) {
  if (stream_ == nullptr) {
    append(block);
    return;
  }
  flush();
  if (block.empty()) return;
  if (std::fwrite(block.data(), 1, block.size(), stream_) != block.size()) failed_ = true;
}

void OutputBuffer::append_beyond(std::string_view text) {
  if (reserve(text.size())) {
    std::memcpy(data_.get() + used_, text.data(), text.size());
    used_ += text.size();
    return;
  }
  // More than the whole buffer holds goes to the stream at once.
  if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size()) failed_ = true;
}

void OutputBuffer::append_repeated_beyond(char c, size_t count) {
  while (count > 0) {
    if (used_ == capacity_) make_room(1);
    size_t piece = std::min(count, capacity_ - used_);
    std::memset(data_.get() + used_, c, piece);
    used_ += piece;
    count -= piece;
  }
}

void OutputBuffer::append_number(std::string_view sign, std::string_view digits, int width,
                                 Fill fill) {
  size_t length = sign.size() + digits.size();
  size_t pad =
      width > 0 && static_cast<size_t>(width) > length ? static_cast<size_t>(width) - length : 0;
  if (pad == 0) {
    // The common case of a column the number fills: one copy.
    if (reserve(length)) {
      char* out = data_.get() + used_;
      // An empty view may have no data at all, which memcpy must not get.
      if (!sign.empty()) std::memcpy(out, sign.data(), sign.size());
      if (!digits.empty()) std::memcpy(out + sign.size(), digits.data(), digits.size());
      used_ += length;
      return;
    }
  }
  if (fill == Fill::kRight) append_repeated(' ', pad);
  append(sign);
  if (fill == Fill::kZeros) append_repeated('0', pad);
  append(digits);
  if (fill == Fill::kLeft) append_repeated(' ', pad);
}

void OutputBuffer::append_wide_decimal(int64_t value, int width, Fill fill) {
  // The digits alone, then the width around them piece by piece.
  char digits[24];
  size_t length = write_decimal(digits, value, 0, Fill::kRight);
  std::string_view text(digits, length);
  std::string_view sign;
  if (value < 0) {
    sign = text.substr(0, 1);
    text.remove_prefix(1);
  }
  append_number(sign, text, width, fill);
}

void OutputBuffer::append_fixed(double value, int precision, int width, Fill fill) {
  if (precision < 0) precision = 6;  // printf's own default
  // printf fills infinity and NaN with blanks even under the '0' flag.
  if (fill == Fill::kZeros && !std::isfinite(value)) fill = Fill::kRight;
  // The largest double has 309 integer digits.
  char converted[400];
  std::string_view text;
  std::string wide;
  std::to_chars_result result = {converted, std::errc::value_too_large};
  if (precision <= 64) {
    result = std::to_chars(converted, converted + sizeof converted, value, std::chars_format::fixed,
                           precision);
  }
  if (result.ec == std::errc()) {
    text = std::string_view(converted, static_cast<size_t>(result.ptr - converted));
  } else {
    // A precision that no report uses: printf itself writes it.
    int length = std::snprintf(nullptr, 0, "%.*f", precision, value);
    wide.resize(static_cast<size_t>(length) + 1);
    std::snprintf(wide.data(), wide.size(), "%.*f", precision, value);
    wide.resize(static_cast<size_t>(length));
    text = wide;
  }
  std::string_view sign;
  if (!text.empty() && text.front() == '-') {
    sign = text.substr(0, 1);
    text.remove_prefix(1);
  }
  append_number(sign, text, width, fill);
}

}  // namespace dupsift
