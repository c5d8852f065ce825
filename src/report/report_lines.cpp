#include "report/report_lines.h"

#include <iterator>
#include <string_view>

#include "log/log.h"
#include "util/text.h"

namespace dupsift {
namespace {

constexpr std::string_view kSourceTag = "Source :";
constexpr std::string_view kMatchesTag = "Matches:";
constexpr std::string_view kDamagedTag = " [DAMAGED]";
constexpr std::string_view kAddressTag = "[ADDR:";
constexpr std::string_view kDescriptionTag = "[DESC: ";
constexpr std::string_view kColumnSeparator = " | ";
constexpr std::string_view kPathTag = "[PATH:";
// The kinds of the UNLISTED report's lines, as their tags spell them.
constexpr std::string_view kFindingTags[] = {"Unlisted File: ", "Missing Entry: ", "Empty File: "};
// The name column of source and match lines, and of name lines.
constexpr size_t kGroupNameColumn = 11;
constexpr size_t kNameColumn = 2;
constexpr size_t kNameWidth = 12;

// The text as C text: a zero byte ends it (a line as it was read, a
// description as it is written).
std::string_view c_text(std::string_view text) { return text.substr(0, text.find('\0')); }

// Up to `count` characters of the text from `start`; none past its end.
std::string_view columns(std::string_view text, size_t start, size_t count) {
  return start >= text.size() ? std::string_view() : text.substr(start, count);
}

// Where the line's name column starts: column 11 when columns 2-9 hold a
// group tag or blanks, else column 2.
size_t name_column(std::string_view text) {
  std::string_view tag = columns(text, 2, 8);
  return tag == kSourceTag || tag == kMatchesTag || tag == "        " ? kGroupNameColumn
                                                                      : kNameColumn;
}

// Reads an optionally signed decimal number at *at, after blanks; false
// when there are no digits. Numbers too long for the columns are refused.
bool read_number(std::string_view text, size_t* at, int64_t* value) {
  size_t i = *at;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  size_t digits = i;
  int64_t number = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    if (i - digits >= 18) return false;
    number = number * 10 + (text[i] - '0');
    ++i;
  }
  if (i == digits) return false;
  *value = negative ? -number : number;
  *at = i;
  return true;
}

bool read_char(std::string_view text, size_t* at, char c) {
  if (*at >= text.size() || text[*at] != c) return false;
  ++*at;
  return true;
}

bool read_separator(std::string_view text, size_t* at) {
  if (text.substr(std::min(*at, text.size())).substr(0, 3) != kColumnSeparator) return false;
  *at += kColumnSeparator.size();
  return true;
}

// "%02d/%02d/%04d %02d:%02d:%02d", each field as printf writes it.
bool read_date_time(std::string_view text, size_t* at, platform::DateTime* when) {
  int64_t f[6];
  const char after[] = {'/', '/', ' ', ':', ':'};
  for (int i = 0; i < 6; ++i) {
    if (!read_number(text, at, &f[i])) return false;
    if (i < 5 && !read_char(text, at, after[i])) return false;
  }
  for (int64_t field : f) {
    if (field < -32768 || field > 32767) return false;
  }
  *when = {static_cast<int>(f[2]), static_cast<int>(f[0]), static_cast<int>(f[1]),
           static_cast<int>(f[3]), static_cast<int>(f[4]), static_cast<int>(f[5])};
  return true;
}

// Where the token of the address include starts and ends: after the tag,
// blanks and closing brackets are skipped; the token runs to the next
// blank, closing bracket or line end. False when there is no tag.
bool find_address_token(std::string_view text, size_t* begin, size_t* end) {
  size_t at = text.find(kAddressTag);
  if (at == std::string_view::npos) return false;
  size_t b = at + kAddressTag.size();
  while (b < text.size() && (text[b] == ' ' || text[b] == ']')) ++b;
  size_t e = b;
  while (e < text.size() && text[e] != ' ' && text[e] != ']') ++e;
  *begin = b;
  *end = e;
  return true;
}

// The token's number when it is digits only (at most 18 of them), or -1.
int64_t token_number(std::string_view token) {
  if (token.empty() || token.size() > 18) return -1;
  int64_t value = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The kind a finding line's tag names, and the column after the tag; false
// when the line has none of the tags.
bool read_finding_tag(std::string_view text, FindingKind* kind, size_t* after) {
  for (size_t k = 0; k < std::size(kFindingTags); ++k) {
    if (columns(text, 2, kFindingTags[k].size()) == kFindingTags[k]) {
      *kind = static_cast<FindingKind>(k);
      *after = 2 + kFindingTags[k].size();
      return true;
    }
  }
  return false;
}

}  // namespace

void append_name_line(OutputBuffer& out, const ArchiveRecord& archive) {
  out.append("  ");
  append_name_size_date(out, archive);
  out.append(kColumnSeparator);
  out.append_decimal(archive.member_count, 3);
}

void append_source_line(OutputBuffer& out, char mark, const ArchiveRecord& archive,
                        int64_t members) {
  out.append(mark);
  out.append(" Source : ");
  append_name_size_date(out, archive);
  out.append(kColumnSeparator);
  out.append_decimal(members, 3);
  out.append("                   ");
}

void append_match_line(OutputBuffer& out, char mark, bool first, const ArchiveRecord& archive,
                       int64_t members) {
  out.append(mark);
  out.append(first ? " Matches: " : "          ");
  append_name_size_date(out, archive);
  out.append(kColumnSeparator);
  out.append_decimal(members, 3);
  out.append(kColumnSeparator);
}

void append_damage_tag(OutputBuffer& out, const ArchiveRecord& archive) {
  if (archive.damaged()) out.append(kDamagedTag);
}

void append_address_include(OutputBuffer& out, int64_t position) {
  out.append(" [ADDR:");
  out.append_decimal(position, 7, Fill::kZeros);
  out.append(']');
}

void append_path_include(OutputBuffer& out, std::string_view directory, int width) {
  out.append(" [");
  out.append_text(directory, width, Fill::kLeft);
  out.append(']');
}

void append_description_include(OutputBuffer& out, std::string_view text) {
  out.append(" [DESC: ");
  out.append(c_text(text));
  out.append(']');
}

void append_finding_line(OutputBuffer& out, FindingKind kind, std::string_view name, int64_t size,
                         const platform::DateTime& date_time, std::string_view directory) {
  out.append("  ");
  out.append(kFindingTags[static_cast<int>(kind)]);
  out.append_text(name, 12, Fill::kLeft);
  out.append(kColumnSeparator);
  if (kind == FindingKind::kMissing) {
    out.append("        |                    ");
  } else {
    out.append_decimal(size, 7);
    out.append(kColumnSeparator);
    out.append_date_time(date_time);
  }
  out.append(" [PATH:");
  out.append(directory);
  out.append(']');
}

bool is_finding_line(std::string_view line) {
  FindingKind kind = FindingKind::kUnlisted;
  size_t after = 0;
  return read_finding_tag(line, &kind, &after);
}

bool read_finding_line(const std::string& line, long line_number, MarkedFinding* finding) {
  std::string_view text = c_text(line);
  MarkedFinding read;
  size_t at = 0;
  size_t bar = read_finding_tag(text, &read.kind, &at) ? text.find(kColumnSeparator, at)
                                                       : std::string_view::npos;
  bool readable = bar != std::string_view::npos;
  if (readable) {
    read.name = std::string(text.substr(at, bar - at));
    trim_trailing(&read.name);
    at = bar + kColumnSeparator.size();
    readable = !read.name.empty();
  }
  if (readable && read.kind != FindingKind::kMissing) {
    readable = read_number(text, &at, &read.size) && read_separator(text, &at) &&
               read_date_time(text, &at, &read.date_time);
  }
  if (!readable) {
    log_message(kToScreen, kError, "Invalid line marked in input file at line %ld", line_number);
    return false;
  }
  size_t tag = text.find(kPathTag, at);
  if (tag == std::string_view::npos) {
    log_message(kToScreen, kError, "No [PATH:] token found on line %ld", line_number);
    return false;
  }
  size_t begin = tag + kPathTag.size();
  size_t description = text.find(" [DESC: ", begin);
  std::string_view rest = text.substr(
      begin, description == std::string_view::npos ? std::string_view::npos : description - begin);
  size_t close = rest.rfind(']');
  read.directory = std::string(rest.substr(0, close));
  *finding = std::move(read);
  return true;
}

bool is_source_line(std::string_view line) { return columns(line, 2, 8) == kSourceTag; }

bool is_match_line(std::string_view line) {
  if (columns(line, 2, 8) == kMatchesTag) return true;
  // A later match: blanks up to the name column (the mark column aside).
  return line.size() > kGroupNameColumn && line.find_first_not_of(' ', 1) == kGroupNameColumn;
}

int64_t line_address(std::string_view line) {
  // The line as the C text it is read as, as every reading takes it.
  line = c_text(line);
  size_t begin = 0, end = 0;
  if (!find_address_token(line, &begin, &end)) return -1;
  return token_number(line.substr(begin, end - begin));
}

bool read_marked_name(const std::string& line, long line_number, std::string* name) {
  std::string_view text = c_text(line);
  size_t start = name_column(text);
  std::string read(columns(text, start, kNameWidth));
  // A name longer than the column runs on to its first blank.
  if (read.size() == kNameWidth && read.back() != ' ' && read.back() != '\t') {
    size_t end = start + kNameWidth;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
    read = std::string(text.substr(start, end - start));
  }
  trim_trailing(&read);
  if (read.empty()) {
    log_message(kToScreen, kError, "Invalid line marked in input file at line %ld", line_number);
    return false;
  }
  *name = to_upper(read);
  return true;
}

bool read_addr_token(const std::string& line, long line_number, int64_t* position) {
  std::string_view text = c_text(line);
  size_t begin = 0, end = 0;
  if (!find_address_token(text, &begin, &end)) {
    log_message(kToScreen, kError, "No [ADDR:] token found on line %ld.  Use /Include=Addresses",
                line_number);
    return false;
  }
  int64_t number = token_number(text.substr(begin, end - begin));
  if (number < 0) {
    log_message(kToScreen, kError, "Invalid [ADDR:] tokne on line %ld", line_number);
    return false;
  }
  *position = number;
  return true;
}

bool read_desc_token(const std::string& line, long line_number, std::string* text,
                     size_t capacity) {
  std::string_view line_view = c_text(line);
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

bool read_shown_columns(const std::string& line, ShownColumns* shown) {
  std::string_view text = c_text(line);
  size_t at = text.find(kColumnSeparator, name_column(text));
  if (at == std::string_view::npos) return false;
  ShownColumns read;
  if (!read_separator(text, &at) || !read_number(text, &at, &read.size) ||
      !read_separator(text, &at) || !read_date_time(text, &at, &read.date_time) ||
      !read_separator(text, &at) || !read_number(text, &at, &read.members)) {
    return false;
  }
  // The count ends its column: the line goes on with a blank or ends.
  if (at < text.size() && text[at] != ' ') return false;

  // The path include follows the address include, padded with blanks, and
  // ends at the bracket before the description include or at the last
  // bracket of the line.
  size_t begin = 0, end = 0;
  if (find_address_token(text, &begin, &end)) {
    size_t after = text.find(']', end);
    if (after != std::string_view::npos && text.substr(after + 1, 2) == " [" &&
        text.substr(after + 2, kDescriptionTag.size()) != kDescriptionTag) {
      size_t path_begin = after + 3;
      size_t description = text.find(" [DESC: ", path_begin);
      std::string_view rest =
          text.substr(path_begin, description == std::string_view::npos ? std::string_view::npos
                                                                        : description - path_begin);
      size_t close = rest.rfind(']');
      if (close != std::string_view::npos) {
        read.has_path = true;
        read.path = std::string(rest.substr(0, close));
        trim_trailing(&read.path);
      }
    }
  }
  *shown = std::move(read);
  return true;
}

}  // namespace dupsift
