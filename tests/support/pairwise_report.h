// The reference for the DUPCONTENTS report: every archive compared with
// every other one, member by member, exactly as the report is defined.
#ifndef DUPSIFT_TESTS_SUPPORT_PAIRWISE_REPORT_H_
#define DUPSIFT_TESTS_SUPPORT_PAIRWISE_REPORT_H_

#include <string>
#include <vector>

#include "config/settings.h"
#include "db/database.h"

namespace dupsift::testing {

// The whole report on the list (its members loaded) with the current
// settings; of the includes only the address include is written.
std::string pairwise_contents_report(const Settings& settings, std::vector<ArchiveListEntry> list);

// The report's header (with /CrcMatch, `unproven` comparisons not proven
// by CRC) and trailer, and the line that ends a group.
std::string pairwise_header(const Settings& settings, int unproven = 0);
std::string pairwise_trailer(int groups, long redundant);
inline constexpr char kPairwiseSeparator[] =
    "  ------------------------------------------------------------------------------\n";

}  // namespace dupsift::testing

#endif  // DUPSIFT_TESTS_SUPPORT_PAIRWISE_REPORT_H_
