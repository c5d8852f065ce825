// Small text operations shared by every module: path splitting, searches,
// trimming, case folding, decimal numbers and printf-style formatting.
#ifndef DUPSIFT_UTIL_TEXT_H_
#define DUPSIFT_UTIL_TEXT_H_

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace dupsift {

// Text files (the configuration, FILES.BBS lists, listings, reports) are read
// in pieces of at most this many characters; a longer line is read as
// several lines.
inline constexpr size_t kLinePiece = 3070;

// Formats like printf into a string.
std::string str_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same with a va_list (the list is used once).
std::string str_vprintf(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// Splits a path at its last separator into the directory part (without the
// separator) and the name part. A backslash separates, and so does a slash:
// the last of either one counts.
void split_path(std::string_view path, std::string* directory, std::string* name);

// The path of `name` in `directory`, joined as the program's paths are
// ("%s\\%s"); an empty directory is the current directory, and the path is
// then the name alone.
std::string join_path(std::string_view directory, std::string_view name);

// Index of the first `c` at or after `start`, or -1.
int find_char(char c, std::string_view text, int start);
// Index of the first occurrence of `needle` at or after `start`, or -1; an
// empty needle is found at `start`.
int find_text(std::string_view needle, std::string_view text, int start);
// 1 when the text is empty or holds only spaces (a tab is not blank).
int is_blank(std::string_view text);
// Removes leading spaces and tabs.
void trim_leading(std::string* text);
// Removes trailing spaces and tabs.
void trim_trailing(std::string* text);

// Folds the letters A-Z to lower case (a-z to upper case); other bytes stay.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// The leading decimal number of a text: blanks skipped, an optional sign,
// digits; 0 without digits. Values beyond the type saturate.
long decimal_value(std::string_view text);
// As decimal_value, for a floating-point number (fraction and exponent);
// only the decimal form: hexadecimal, infinity and NaN read as their leading
// decimal part (0x10 gives 0, nan gives 0).
double decimal_double(std::string_view text);

// The text of a system error number.
std::string error_text(int error);

// Copies `text` into a fixed field of `capacity` bytes: cut to capacity - 1
// characters, the rest of the field zero.
void copy_to_field(char* field, size_t capacity, std::string_view text);
// The text held in a fixed field (up to its first zero byte).
std::string field_text(const char* field, size_t capacity);
// The same without a copy, for the lines written per record.
inline std::string_view field_view(const char* field, size_t capacity) {
  return std::string_view(field, strnlen(field, capacity));
}

}  // namespace dupsift

#endif  // DUPSIFT_UTIL_TEXT_H_
