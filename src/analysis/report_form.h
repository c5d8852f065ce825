// The two forms of the analysis reports behind one interface: the text
// report that PURGE reads back, and JSON Lines (/Format=JSON) for scripts.
// The reports find their groups and findings once and hand each to the
// form, which writes it.
//
// The JSON form writes one object per group (for UNLISTED one per finding)
// and nothing of the header and trailer. Every object has "report" (the
// report type as /Report spells it, upper case). An archive is an object of
// name, section (its section directory), path (its file as on disk),
// size, datetime, damaged, members (the member count), address (its
// record's position, the [ADDR:] number) and description (of its
// FILES.BBS entry; null when the list has none); a DUPCONTENTS line also
// has mark ("-" where /Mark marked it, else null), and a match label
// ("perfect", "included", "percentages" or null), percent_names,
// percent_dates and percent_sizes.
//   DUPARCHIVENAMES  prefix (the first Basenum characters of the names),
//                    archives (in the report's order)
//   DUPCONTENTS      source, matches
//   UNLISTED         kind ("unlisted", "missing", "empty"), name, section,
//                    path, size and datetime (null for a missing entry),
//                    damaged (false), address (null), description (of the
//                    entry; null for an unlisted file)
#ifndef DUPSIFT_ANALYSIS_REPORT_FORM_H_
#define DUPSIFT_ANALYSIS_REPORT_FORM_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "analysis/match_groups.h"
#include "analysis/report_format.h"
#include "config/definitions.h"
#include "config/settings.h"
#include "db/database.h"
#include "filesbbs/section_files.h"

namespace dupsift {

class ReportForm {
 public:
  virtual ~ReportForm() = default;

  // The writer of the report's includes, descriptions and progress lines.
  ReportWriter& writer() { return writer_; }

  // The lines before the groups; for DUPCONTENTS with /CrcMatch with the
  // count of the member comparisons that no CRC proved.
  virtual void header(ReportType type, int unproven_comparisons = 0) = 0;
  // A DUPARCHIVENAMES group: list[first] to list[last], in report order.
  virtual void name_group(const std::vector<ArchiveListEntry>& list, size_t first, size_t last) = 0;
  // A DUPCONTENTS group; `marked` (empty: no marks) holds, by archive,
  // whether /Mark marked its lines. Only a source and a perfect match
  // carry a mark.
  virtual void match_group(const std::vector<ArchiveListEntry>& list, const MatchGroup& group,
                           const std::vector<bool>& marked) = 0;
  // The findings of one section of the UNLISTED report (not empty).
  virtual void section_findings(const FileSectionDefinition& section,
                                const std::vector<SectionFinding>& findings) = 0;
  // The lines after the groups: their number (findings for UNLISTED) and,
  // for DUPCONTENTS, the space its perfect copies take.
  virtual void trailer(ReportType type, int count, int64_t redundant) = 0;

  // Writes what is held back, before a message or the end.
  void flush() { writer_.out().flush(); }

 protected:
  ReportForm(const Settings& settings, Database& database, std::FILE* report)
      : writer_(settings, database, report) {}

 private:
  ReportWriter writer_;
};

// The form /Format asks for, writing to `report`.
std::unique_ptr<ReportForm> make_report_form(const Settings& settings, Database& database,
                                             std::FILE* report);

}  // namespace dupsift

#endif  // DUPSIFT_ANALYSIS_REPORT_FORM_H_
