// The text of the DUPCONTENTS report: its header, its groups and its
// trailer (the text form of analysis/report_form.h).
#ifndef DUPSIFT_ANALYSIS_CONTENTS_REPORT_H_
#define DUPSIFT_ANALYSIS_CONTENTS_REPORT_H_

#include <cstdint>
#include <cstdio>
#include <vector>

#include "analysis/match_groups.h"
#include "analysis/report_format.h"
#include "config/settings.h"
#include "db/database.h"

namespace dupsift {

// The header: the threshold and what the selection is based on; with
// /CrcMatch also the count of member comparisons that no CRC proved.
void write_contents_header(const Settings& settings, std::FILE* report,
                           int unproven_comparisons = 0);

// Writes a group; `marked` (empty: no marks) holds, by archive, whether its
// lines are marked '-'. Only a source line and a Perfect Match line carry a
// mark.
void write_match_group(ReportWriter& writer, const std::vector<ArchiveListEntry>& list,
                       const MatchGroup& group, const std::vector<bool>& marked);

// The trailer: the number of groups and the redundant space.
void write_contents_trailer(std::FILE* report, int group_count, int64_t redundant);

}  // namespace dupsift

#endif  // DUPSIFT_ANALYSIS_CONTENTS_REPORT_H_
