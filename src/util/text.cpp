/*
 * Stateless helpers for strings, paths, decimal numbers and fixed-size character fields. The scans
 * over views go by length and do not need a terminating zero. Searches report a missing match as
 * -1, while the number readers share one rule for leading white space and stop quietly at the
 * first character that does not fit. Text goes into a fixed field through copy_to_field() and
 * comes back through field_text().
 */
#include "util/text.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace dupsift {
namespace {

// The number of white-space characters at the start of a number's text.
size_t leading_spaces(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                             text[i] == '\r' || text[i] == '\v' || text[i] == '\f')) {
    ++i;
  }
  return i;
}

}  // namespace

std::string str_vprintf(const char* format, va_list args) {
  va_list copy;
  // The measuring call uses up the list it is given, so it gets a copy and `args` stays fresh for
  // the real formatting.
  va_copy(copy, args);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  // A negative length is a formatting error; it gives an empty string, as does empty output.
  if (length > 0) {
    // One byte more than the text, for the zero that vsnprintf writes; the second resize cuts it
    // off again. For "ab" the sizes are 3, then 2.
    text.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(length));
  }
  return text;
}

std::string str_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = str_vprintf(format, args);
  va_end(args);
  return text;
}

void split_path(std::string_view path, std::string* directory, std::string* name) {
  size_t separator = path.find_last_of("\\/");
  std::string_view dir_part;
  std::string_view name_part = path;
  // "A\B/C.TXT" gives "A\B" and "C.TXT". Without a separator the directory is empty and the whole
  // path is the name.
  if (separator != std::string_view::npos) {
    dir_part = path.substr(0, separator);
    name_part = path.substr(separator + 1);
  }
  if (directory != nullptr) *directory = std::string(dir_part);
  if (name != nullptr) *name = std::string(name_part);
}

int find_char(char c, std::string_view text, int start) {
  if (start < 0) start = 0;
  for (size_t i = static_cast<size_t>(start); i < text.size(); ++i) {
    if (text[i] == c) return static_cast<int>(i);
  }
  return -1;
}

int find_text(std::string_view needle, std::string_view text, int start) {
  if (start < 0) start = 0;
  if (static_cast<size_t>(start) > text.size()) return -1;
  size_t found = text.find(needle, static_cast<size_t>(start));
  return found == std::string_view::npos ? -1 : static_cast<int>(found);
}

int is_blank(std::string_view text) {
  for (char c : text) {
    if (c != ' ') return 0;
  }
  return 1;
}

void trim_leading(std::string* text) {
  size_t count = 0;
  while (count < text->size() && ((*text)[count] == ' ' || (*text)[count] == '\t')) ++count;
  text->erase(0, count);
}

void trim_trailing(std::string* text) {
  while (!text->empty() && (text->back() == ' ' || text->back() == '\t')) text->pop_back();
}

std::string to_lower(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    // Compares byte ranges instead of calling tolower, so the result does not depend on the
    // locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

std::string to_upper(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return folded;
}

long decimal_value(std::string_view text) {
  size_t i = leading_spaces(text);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    int digit = text[i] - '0';
    // Tested before multiplying, since signed overflow is undefined. With a 32-bit long and value
    // 214748364, digit 7 passes (2147483640 / 10 = 214748364), but digit 8 gives a limit of
    // 214748363 and saturates.
    if (value > (LONG_MAX - digit) / 10) {
      return negative ? LONG_MIN : LONG_MAX;
    }
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

double decimal_double(std::string_view text) {
  // Only the decimal form is read: strtod alone would also take hexadecimal
  // numbers, infinity and NaN, so that 0x10 would give 16 instead of 0.
  auto is_digit = [&](size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
  size_t i = leading_spaces(text);
  size_t begin = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  // Counts digits on both sides of the point, so ".5" and "5." are numbers while "." or "-" alone
  // gives 0.
  size_t digits = 0;
  for (; is_digit(i); ++i) ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    for (; is_digit(i); ++i) ++digits;
  }
  if (digits == 0) return 0.0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t exponent = i + 1;
    if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
    // The exponent belongs to the number only if a digit follows: "2e3" gives 2000, but "2e+"
    // reads as 2.
    if (is_digit(exponent)) {
      i = exponent;
      while (is_digit(i)) ++i;
    }
  }
  // strtod needs a terminated string, and the copy also ends exactly where the scan above stopped.
  std::string number(text.substr(begin, i - begin));
  return std::strtod(number.c_str(), nullptr);
}

std::string join_path(std::string_view directory, std::string_view name) {
  // An empty directory is the current one: the name alone, never a name at
  // the root of the file system.
  if (directory.empty()) return std::string(name);
  std::string path(directory);
  path += '\\';
  path += name;
  return path;
}

std::string error_text(int error) { return platform::error_text(error); }

void copy_to_field(char* field, size_t capacity, std::string_view text) {
  std::memset(field, 0, capacity);
  // `capacity` must be at least 1, as the subtraction is unsigned. A field of 13 bytes takes 12
  // characters at most, and the last byte keeps the zero set above.
  size_t length = text.size() < capacity - 1 ? text.size() : capacity - 1;
  std::memcpy(field, text.data(), length);
}

std::string field_text(const char* field, size_t capacity) {
  return std::string(field_view(field, capacity));
}

}  // namespace dupsift
