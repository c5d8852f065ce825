// The archive lines of the analysis report: how the reports write them, and
// how PURGE and its group guard read a marked one back. This is the one
// place that knows their layout.
//
// Column 0 is the mark column, written as a blank; the operator overwrites
// it with "-" (delete the archive) or "+" (give it the description of the
// line's description include), and PURGE writes "*" there once it is done.
//
//   name line    "  %-12s | %7d | %02d/%02d/%04d %02d:%02d:%02d | %3d"
//   source line  "  Source : %-12s | %7d | %02d/%02d/%04d %02d:%02d:%02d | %3d"
//                followed by 19 blanks
//   match line   "  Matches: %-12s | %7d | %02d/%02d/%04d %02d:%02d:%02d | %3d | %s"
//                (the later matches of a group begin with 11 blanks), the
//                last field its label
//
//   finding     "  Unlisted File: %-12s | %7d | %02d/%02d/%04d %02d:%02d:%02d",
//               "  Empty File: ..." and "  Missing Entry: %-12s |         |"
//               followed by 20 blanks, each with " [PATH:%s]" (its section
//               directory) and no address
//
// The widths are minimum widths: a longer name, size or count shifts the
// rest of the line. After these columns, an archive that BUILD found
// damaged carries the tag " [DAMAGED]", and then come the includes the
// settings ask for, in this order: " [ADDR:%07ld]" (its record's position),
// " [%-*s]" (its section directory, padded to the longest) and
// " [DESC: %s]" (its FILES.BBS description). PURGE reads the name column
// and the includes, so that it reads a line with or without the tag alike.
#ifndef DUPSIFT_REPORT_REPORT_LINES_H_
#define DUPSIFT_REPORT_REPORT_LINES_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "db/records.h"
#include "filesbbs/section_files.h"
#include "platform/platform.h"
#include "util/format.h"
#include "util/text.h"

namespace dupsift {

// ---------------------------------------------------------------- writing

// Appends "%-12s | %7d | %02d/%02d/%04d %02d:%02d:%02d" for an archive or a
// member: the columns that report lines and DISPLAY share. They are written
// in place at once: DISPLAY writes one such line per member.
template <typename Record>
void append_name_size_date(OutputBuffer& out, const Record& r) {
  // The name, the widest size with its sign and the widest date.
  constexpr size_t kRoom = kNameFieldSize + 3 + 20 + 3 + 64;
  char* line = out.claim(kRoom);
  if (line == nullptr) {
    out.append_text(field_view(r.name, kNameFieldSize), 12, Fill::kLeft);
    out.append(" | ");
    out.append_decimal(r.size, 7);
    out.append(" | ");
    out.append_date_time(r.date_time());
    return;
  }
  char* at = line;
  size_t length = strnlen(r.name, kNameFieldSize);
  // The whole field is copied at once (a fixed copy, no call) and the
  // blanks are written over what follows the name.
  std::memcpy(at, r.name, kNameFieldSize);
  at += length;
  if (length < 12) {
    std::memset(at, ' ', 12);
    at = line + 12;
  }
  std::memcpy(at, " | ", 3);
  at += 3;
  at += write_decimal(at, r.size, 7, Fill::kRight);
  std::memcpy(at, " | ", 3);
  at += 3;
  at += write_date_time(at, r.date_time());
  out.commit(static_cast<size_t>(at - line));
}

// The columns of a DUPARCHIVENAMES line, its mark column blank.
void append_name_line(OutputBuffer& out, const ArchiveRecord& archive);
// The columns of a DUPCONTENTS source line with its mark, `members` being
// the members the comparison counted.
void append_source_line(OutputBuffer& out, char mark, const ArchiveRecord& archive,
                        int64_t members);
// The columns of a DUPCONTENTS match line up to its label, which the
// caller appends; `first` for the group's first match.
void append_match_line(OutputBuffer& out, char mark, bool first, const ArchiveRecord& archive,
                       int64_t members);
// " [DAMAGED]" when BUILD found the archive damaged; nothing otherwise.
void append_damage_tag(OutputBuffer& out, const ArchiveRecord& archive);
// " [ADDR:%07ld]".
void append_address_include(OutputBuffer& out, int64_t position);
// " [%-*s]": the directory padded with blanks to `width`.
void append_path_include(OutputBuffer& out, std::string_view directory, int width);
// " [DESC: %s]": the text up to a zero byte in it.
void append_description_include(OutputBuffer& out, std::string_view text);

// A line of the UNLISTED report: the finding's kind, name, size, date and
// time (blank columns for a missing entry), and its section's " [PATH:%s]".
void append_finding_line(OutputBuffer& out, FindingKind kind, std::string_view name, int64_t size,
                         const platform::DateTime& date_time, std::string_view directory);

// ---------------------------------------------------------------- reading

// The first line of a DUPCONTENTS group ("Source :" at column 2).
bool is_source_line(std::string_view line);
// A match line of a DUPCONTENTS group: "Matches:" at column 2, or blanks
// from column 1 up to the name column.
bool is_match_line(std::string_view line);

// The number of the line's address include when it holds digits only, or
// -1; nothing is reported (the group guard reads every line).
int64_t line_address(std::string_view line);

// The archive name of a marked report line, upper case: the name column's
// first 12 characters without trailing blanks, and the rest of the name
// where a longer one runs on past them. False after a message when the name
// column is empty.
[[nodiscard]] bool read_marked_name(const std::string& line, long line_number, std::string* name);

// The record position written in the line's address include. False after a
// message when the line has no address include or its token is not a
// number (digits only).
[[nodiscard]] bool read_addr_token(const std::string& line, long line_number, int64_t* position);

// The text of the line's description include without its closing bracket
// and trailing blanks, at most capacity - 1 characters. False after a
// message when the line has no description include.
[[nodiscard]] bool read_desc_token(const std::string& line, long line_number, std::string* text,
                                   size_t capacity);

// What a marked line of the UNLISTED report names.
struct MarkedFinding {
  FindingKind kind = FindingKind::kUnlisted;
  std::string name;  // as on disk, or as the list spells a missing entry
  int64_t size = 0;
  platform::DateTime date_time;
  std::string directory;  // of its [PATH:] token
};

// Whether the line is one of the UNLISTED report ("Unlisted File:",
// "Missing Entry:" or "Empty File:" at column 2).
bool is_finding_line(std::string_view line);

// Reads a marked line of the UNLISTED report. False after "Invalid line
// marked in input file at line %ld" when its columns cannot be read, or
// after "No [PATH:] token found on line %ld" when it has no path token.
[[nodiscard]] bool read_finding_line(const std::string& line, long line_number,
                                     MarkedFinding* finding);

// What an archive line shows of its archive besides the name.
struct ShownColumns {
  int64_t size = 0;
  platform::DateTime date_time;
  int64_t members = 0;
  // The section directory of the path include, when the line has one.
  bool has_path = false;
  std::string path;
};

// Reads the size, date, time and member count columns and the path
// include of an archive line. False when the columns are not those of an
// archive line (an edited or damaged line).
[[nodiscard]] bool read_shown_columns(const std::string& line, ShownColumns* shown);

}  // namespace dupsift

#endif  // DUPSIFT_REPORT_REPORT_LINES_H_
