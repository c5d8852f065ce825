// The rules by which PURGE reads a marked report line back.
//
// A report line names one archive. Column 0 is the mark column, which the
// operator overwrites with "-" (delete) or "+" (new description). The name
// stands at column 2 on a name line and at column 11 on the Source and Match
// lines; the address include " [ADDR:%07ld]" finds the record again and the
// description include " [DESC: %s]", always last on its line, carries the
// text that "+" puts into FILES.BBS.
#include "report/report_lines.h"

#include <string_view>

#include "log/log.h"
#include "util/text.h"

namespace dupsift {
namespace {

// The line as the C text it was read as: a zero byte ends it.
std::string_view line_text(const std::string& line) {
  std::string_view text(line);
  return text.substr(0, text.find('\0'));
}

// Up to `count` characters of the text from `start`; none past its end.
std::string_view columns(std::string_view text, size_t start, size_t count) {
  return start >= text.size() ? std::string_view() : text.substr(start, count);
}

}  // namespace

bool read_marked_name(const std::string& line, long line_number, std::string* name) {
  std::string_view text = line_text(line);
  std::string_view tag = columns(text, 2, 8);
  bool match_line = tag == "Source :" || tag == "Matches:" || tag == "        ";
  std::string read(columns(text, match_line ? 11 : 2, 12));
  trim_trailing(&read);
  if (read.empty()) {
    log_message(kToScreen, kError, "Invalid line marked in input file at line %ld", line_number);
    return false;
  }
  *name = to_upper(read);
  return true;
}

bool read_addr_token(const std::string& line, long line_number, int64_t* position) {
  static constexpr std::string_view kAddressTag = "[ADDR:";
  std::string_view text = line_text(line);
  size_t at = text.find(kAddressTag);
  if (at == std::string_view::npos) {
    log_message(kToScreen, kError, "No [ADDR:] token found on line %ld.  Use /Include=Addresses",
                line_number);
    return false;
  }
  size_t begin = at + kAddressTag.size();
  while (begin < text.size() && (text[begin] == ' ' || text[begin] == ']')) ++begin;
  size_t end = begin;
  while (end < text.size() && text[end] != ' ' && text[end] != ']') ++end;
  if (end == begin) {
    log_message(kToScreen, kError, "Invalid [ADDR:] tokne on line %ld", line_number);
    return false;
  }
  *position = decimal_value(text.substr(begin, end - begin));
  return true;
}

bool read_desc_token(const std::string& line, long line_number, std::string* text,
                     size_t capacity) {
  static constexpr std::string_view kDescriptionTag = "[DESC: ";
  std::string_view line_view = line_text(line);
  size_t at = line_view.find(kDescriptionTag);
  if (at == std::string_view::npos) {
    log_message(kToScreen, kError, "No [DESC:] token found on line %ld.  Use /Include=Descriptions",
                line_number);
    return false;
  }
  size_t room = capacity == 0 ? 0 : capacity - 1;
  std::string read(line_view.substr(at + kDescriptionTag.size(), room));
  trim_trailing(&read);
  // Only the bracket that closes the include goes: a description that ends
  // in "]" itself keeps its own.
  if (!read.empty() && read.back() == ']') read.pop_back();
  *text = std::move(read);
  return true;
}

}  // namespace dupsift
