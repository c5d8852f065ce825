/*
 * Formats the contents analysis report: a header stating the selection criteria, one block per
 * match group, and a trailer with the totals. Groups go through the writer's output buffer, while
 * the header and trailer print straight to a FILE. Where both lead to the same file, text still
 * held in the buffer has to reach it before the trailer is printed.
 */
#include "analysis/contents_report.h"

#include <cstdint>

#include "report/report_lines.h"
#include "util/format.h"

namespace dupsift {
namespace {

// The fixed labels are padded to 16 columns, the width of three percentages below 1000, so what
// follows starts in the same column. kNone writes nothing, not even padding.
void write_match_label(const GroupLine& line, OutputBuffer& report) {
  switch (line.label) {
    case MatchLabel::kPerfect:
      report.append("Perfect Match   ");
      return;
    case MatchLabel::kIncluded:
      report.append("Included Within ");
      return;
    case MatchLabel::kNone:
      return;
    // Name, date and size percentages of 100, 50 and 7 give "100%/ 50%/  7%" and two blanks.
    case MatchLabel::kPercentages:
      // "%3.0lf%%/%3.0lf%%/%3.0lf%%  "
      report.append_fixed(line.name_percent, 0, 3);
      report.append("%/");
      report.append_fixed(line.date_percent, 0, 3);
      report.append("%/");
      report.append_fixed(line.size_percent, 0, 3);
      report.append("%  ");
      return;
  }
}

}  // namespace

void write_match_group(ReportWriter& writer, const std::vector<ArchiveListEntry>& list,
                       const MatchGroup& group, const std::vector<bool>& marked) {
  OutputBuffer& report = writer.out();
  // k is a position within the group, not an index into list.
  auto mark_of = [&](size_t k) { return shows_mark(group, k, marked) ? '-' : ' '; };
  const GroupLine& source = group.lines[0];
  const ArchiveRecord& a = list[source.archive].record;
  append_source_line(report, mark_of(0), a, static_cast<int64_t>(source.members));
  writer.write_archive_includes(list[source.archive]);
  report.append('\n');
  for (size_t k = 1; k < group.lines.size(); ++k) {
    const GroupLine& line = group.lines[k];
    const ArchiveListEntry& match = list[line.archive];
    // The third argument is true only for the first match under the source.
    append_match_line(report, mark_of(k), k == 1, match.record, static_cast<int64_t>(line.members));
    write_match_label(line, report);
    writer.write_archive_includes(match);
    report.append('\n');
  }
  report.append(
      "  ------------------------------------------------------------------------------\n");
}

// The threshold prints without decimals, so 66.7 appears as 67%. File names are listed as a
// criterion in every report; dates, sizes and CRC appear only when their setting is nonzero.
void write_contents_header(const Settings& s, std::FILE* report, int unproven_comparisons) {
  // clang-format off
  std::fprintf(report, "\n  ==============================================================================\n");
  std::fprintf(report, "  Archive Contents Analysis Report\n\n");
  std::fprintf(report, "  Report contents:  A comparison of all archives against one another based on\n");
  std::fprintf(report, "                    actual contents of the archive, regardless of archive\n");
  std::fprintf(report, "                    filename.  Content match of at least %.0lf%% will be reported.\n\n", s.Percent);
  std::fprintf(report, "                    Selection for %.0lf%% threshold will be based on:\n", s.Percent);
  std::fprintf(report, "                        File names within the archives\n");
  if (s.DateMatch != 0) std::fprintf(report, "                        Dates of files within the archives\n");
  if (s.SizeMatch != 0) std::fprintf(report, "                        Uncompressed sizes of files within the archives\n");
  if (s.CrcMatch != 0) {
    std::fprintf(report, "                        CRC of files within the archives\n");
    // The count is printed only when CRC matching is on; otherwise the argument goes unused.
    std::fprintf(report, "                    Member comparisons not proven by CRC: %d\n", unproven_comparisons);
  }
  std::fprintf(report, "  ==============================================================================\n\n");
  // clang-format on
}

void write_contents_trailer(std::FILE* report, int group_count, int64_t redundant) {
  // clang-format off
  std::fprintf(report, "\n  Number of matching file groups: %d\n", group_count);
  // The cast gives %ld the long it requires, whichever type int64_t stands for on the platform.
  std::fprintf(report, "  Amount of redundant space used: %ld bytes\n\n", static_cast<long>(redundant));
  std::fprintf(report, "  ------------------------------| End of Report |-------------------------------\n");
  // clang-format on
}

}  // namespace dupsift
