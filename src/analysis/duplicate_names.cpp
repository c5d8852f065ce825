// The DUPARCHIVENAMES report.
//
// The master Archive List is sorted by the first Basenum characters of the
// names, so that archives of one prefix stand side by side; each run of two
// or more is a group, written newest first. Both sorts are stable, so that
// equal keys keep the order they had and a report is the same from run to
// run. The sorted order stays for the rest of the run.
#include "analysis/duplicate_names.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "analysis/report_form.h"
#include "db/database.h"
#include "log/log.h"

namespace dupsift {
namespace {

// A bounded comparison of the names over at most Basenum characters, byte by
// byte; a negative Basenum compares the whole names.
int compare_name_prefix(const ArchiveListEntry& a, const ArchiveListEntry& b, int basenum) {
  size_t limit = basenum < 0 ? sizeof a.record.name : static_cast<size_t>(basenum);
  return std::strncmp(a.record.name, b.record.name, limit);
}

// 0 for the same calendar day, 1 when `a` is older, -1 when it is newer.
int compare_date_newest_first(const ArchiveListEntry& a, const ArchiveListEntry& b) {
  const ArchiveRecord& x = a.record;
  const ArchiveRecord& y = b.record;
  if (x.year != y.year) return x.year < y.year ? 1 : -1;
  if (x.month != y.month) return x.month < y.month ? 1 : -1;
  if (x.day != y.day) return x.day < y.day ? 1 : -1;
  return 0;
}

void write_group(ReportForm& form, std::vector<ArchiveListEntry>& list, size_t first, size_t last,
                 int* group_count) {
  std::stable_sort(list.begin() + static_cast<std::ptrdiff_t>(first),
                   list.begin() + static_cast<std::ptrdiff_t>(last) + 1,
                   [](const ArchiveListEntry& a, const ArchiveListEntry& b) {
                     return compare_date_newest_first(a, b) < 0;
                   });
  ++*group_count;
  form.name_group(list, first, last);
}

}  // namespace

bool analyze_duplicate_names(const Settings& s, Database& database, std::FILE* report) {
  std::unique_ptr<ReportForm> form = make_report_form(s, database, report);
  ReportWriter& writer = form->writer();
  form->header(ReportType::kDuplicateNames);

  std::vector<ArchiveListEntry>& list = database.changeable_archive_list();
  const int basenum = s.Basenum;
  std::stable_sort(list.begin(), list.end(),
                   [basenum](const ArchiveListEntry& a, const ArchiveListEntry& b) {
                     return compare_name_prefix(a, b, basenum) < 0;
                   });

  int group_count = 0;
  size_t first = 0;
  size_t last = 0;
  bool stopped = false;
  for (size_t i = 1; i < list.size(); ++i) {
    // A stop signal ends the report after a whole group, without its end.
    if ((stopped = database.env().stop_signal() != 0)) break;
    writer.show_progress(i, list.size(), list[i].record);
    if (compare_name_prefix(list[i - 1], list[i], basenum) == 0) {
      last = i;
      continue;
    }
    if (first != last) write_group(*form, list, first, last, &group_count);
    first = last = i;
  }
  if (first != last && !stopped) write_group(*form, list, first, last, &group_count);
  writer.end_progress();
  form->flush();
  if (stopped) return false;

  form->trailer(ReportType::kDuplicateNames, group_count, 0);
  log_message(kToScreen, kProgress, "Wrote %d file groups to analysis report", group_count);
  return true;
}

}  // namespace dupsift
