// The groups of the DUPCONTENTS report: a source and its matches, each line
// with its label and percentages, as the match search found them and the
// mark policy and the report writing read them.
#ifndef DUPSIFT_ANALYSIS_MATCH_GROUPS_H_
#define DUPSIFT_ANALYSIS_MATCH_GROUPS_H_

#include <cstddef>
#include <vector>

namespace dupsift {

// What a match line says of its archive.
enum class MatchLabel { kPerfect, kIncluded, kPercentages, kNone };

// One line of a group: the archive, its label, its percentages (kept here,
// since the entry's are those of the last comparison) and its mark.
struct GroupLine {
  size_t archive;
  size_t members = 0;  // the members that take part (those not ignored)
  MatchLabel label = MatchLabel::kNone;
  double name_percent = 0, date_percent = 0, size_percent = 0;
};

// A group: its source (line 0) and its matches, in report order.
struct MatchGroup {
  std::vector<GroupLine> lines;
};

// Whether line k is the source or a perfect match: the copies of one
// another, which /Mark=PERFECT chooses among and the only lines whose mark
// the report shows.
inline bool is_copy_line(const MatchGroup& group, size_t k) {
  return k == 0 || group.lines[k].label == MatchLabel::kPerfect;
}

// Whether line k shows a mark: `marked` (empty: no marks) holds, by archive,
// what /Mark marked.
inline bool shows_mark(const MatchGroup& group, size_t k, const std::vector<bool>& marked) {
  return is_copy_line(group, k) && !marked.empty() && marked[group.lines[k].archive];
}

}  // namespace dupsift

#endif  // DUPSIFT_ANALYSIS_MATCH_GROUPS_H_
