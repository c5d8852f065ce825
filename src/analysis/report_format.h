// The analysis report as a text file: the includes at the end of an archive
// line, the description lookup in FILES.BBS, the progress lines, and the
// rules by which PURGE reads a marked line back.
//
// A report line names one archive. Column 0 is the mark column, which the
// operator overwrites with "-" (delete) or "+" (new description). The name
// stands at column 2 on a name line and at column 11 on the Source and Match
// lines; the address include " [ADDR:%07ld]" finds the record again and the
// description include " [DESC: %s]", always last on its line, carries the
// text that "+" puts into FILES.BBS.
#ifndef DUPSIFT_ANALYSIS_REPORT_FORMAT_H_
#define DUPSIFT_ANALYSIS_REPORT_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "db/database.h"
#include "db/records.h"
#include "util/format.h"

namespace dupsift {

// A description include holds at most this many characters; a longer
// FILES.BBS description is cut.
inline constexpr size_t kDescriptionCapacity = 2047;

// The width every path include of a report is padded to: the longest
// directory of the master Directory List, or 2.
int report_path_width();

// Forgets the FILES.BBS lists read so far. Each report calls it at its start,
// so that a report reads every list at most once and still sees a list
// changed since an earlier report.
void clear_description_cache();

// Writes the includes that the settings ask for (address, path, description)
// to ReportFile, after the fixed part of an archive line.
void write_archive_includes(const ArchiveListEntry& entry, int path_width);
// The same into the report's buffer, which is flushed before a message about
// a FILES.BBS that cannot be opened.
void write_archive_includes(const ArchiveListEntry& entry, int path_width, OutputBuffer& report);

// Appends "%-12s | %7d | %02d/%02d/%04d %02d:%02d:%02d" for an archive or a
// member: the columns that report lines and DISPLAY share.
template <typename Record>
void append_name_size_date(OutputBuffer& out, const Record& r) {
  out.append_text(std::string_view(r.name, strnlen(r.name, kNameFieldSize)), 12, Fill::kLeft);
  out.append(" | ");
  out.append_decimal(r.size, 7);
  out.append(" | ");
  out.append_decimal(r.month, 2, Fill::kZeros);
  out.append('/');
  out.append_decimal(r.day, 2, Fill::kZeros);
  out.append('/');
  out.append_decimal(r.year, 4, Fill::kZeros);
  out.append(' ');
  out.append_decimal(r.hour, 2, Fill::kZeros);
  out.append(':');
  out.append_decimal(r.minute, 2, Fill::kZeros);
  out.append(':');
  out.append_decimal(r.second, 2, Fill::kZeros);
}

// Sets *text to the description of the archive's first entry line in its
// section's FILES.BBS, or to "???" when the list has no entry for it. False
// (with "???") when the list cannot be opened, which is reported, or when
// nothing follows the name on the entry line.
bool lookup_description(const ArchiveListEntry& entry, const DirectoryRecord& directory,
                        std::string* text);

// The archive name of a marked report line, upper case, at most 12
// characters. False after a message when the name column is empty.
[[nodiscard]] bool read_marked_name(const std::string& line, long line_number, std::string* name);

// The record position written in the line's address include. False after a
// message when the line has no address include or it holds no number.
[[nodiscard]] bool read_addr_token(const std::string& line, long line_number, int64_t* position);

// The text of the line's description include without its closing bracket
// and trailing blanks, at most capacity - 1 characters. False after a
// message when the line has no description include.
[[nodiscard]] bool read_desc_token(const std::string& line, long line_number, std::string* text,
                                   size_t capacity);

// Shows "[%4d/%4d] Analyzing archive %s" for the archive at `index` (from 0)
// of `count` on standard output, unless Quiet.
void show_analysis_progress(size_t index, size_t count, const ArchiveRecord& archive);
// The same through `screen`, a buffer on standard output (the report's own
// when the report goes there), which the line leaves flushed.
void show_analysis_progress(size_t index, size_t count, const ArchiveRecord& archive,
                            OutputBuffer& screen);
// Ends the progress lines of a report with a newline, unless Quiet.
void end_analysis_progress();
// The same through `screen`, which it leaves flushed.
void end_analysis_progress(OutputBuffer& screen);

}  // namespace dupsift

#endif  // DUPSIFT_ANALYSIS_REPORT_FORMAT_H_
