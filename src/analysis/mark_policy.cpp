#include "analysis/mark_policy.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "util/text.h"

namespace dupsift {
namespace {

// Orders two archives' file dates.
int compare_dates(const ArchiveRecord& a, const ArchiveRecord& b) {
  const int x[] = {a.year, a.month, a.day, a.hour, a.minute, a.second};
  const int y[] = {b.year, b.month, b.day, b.hour, b.minute, b.second};
  for (size_t i = 0; i < std::size(x); ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  }
  return 0;
}

}  // namespace

std::vector<bool> decide_marks(const Settings& s, const std::vector<ArchiveListEntry>& list,
                               const std::vector<MatchGroup>& groups,
                               const std::vector<uint32_t>& file_ids) {
  const bool perfect = s.MarkPerfect != 0;
  const bool included = s.MarkIncluded != 0;
  std::vector<bool> marked(list.size(), false);
  std::vector<bool> marked_files(
      file_ids.empty() ? 0 : *std::max_element(file_ids.begin(), file_ids.end()) + size_t{1},
      false);
  auto mark = [&](size_t archive) {
    if (marked[archive]) return;
    // Another record of the same file is marked already.
    if (marked_files[file_ids[archive]]) return;
    marked_files[file_ids[archive]] = true;
    marked[archive] = true;
  };

  if (perfect) {
    // A copy kept in one set is never marked for another.
    const KeepPolicy policy = s.KeepCopy;
    std::vector<bool> kept(list.size(), false);
    std::vector<bool> wanted(list.size(), false);
    for (const MatchGroup& group : groups) {
      std::vector<size_t> copies;
      for (const GroupLine& line : group.lines) {
        if (&line == &group.lines[0] || line.label == MatchLabel::kPerfect) {
          copies.push_back(line.archive);
        }
      }
      if (copies.size() < 2) continue;
      // A damaged copy holds only the members before its damage: an intact
      // one is kept before any /Keep rule looks at them.
      auto intact = [&](size_t copy) { return !list[copy].record.damaged(); };
      bool any_intact = std::any_of(copies.begin(), copies.end(), intact);
      size_t keep = *std::find_if(copies.begin(), copies.end(),
                                  [&](size_t copy) { return !any_intact || intact(copy); });
      for (size_t copy : copies) {
        if (any_intact && !intact(copy)) continue;
        const ArchiveRecord& c = list[copy].record;
        const ArchiveRecord& k = list[keep].record;
        bool better = (policy == KeepPolicy::kNewest && compare_dates(c, k) > 0) ||
                      (policy == KeepPolicy::kOldest && compare_dates(c, k) < 0) ||
                      (policy == KeepPolicy::kLargest && c.size > k.size);
        if (better) keep = copy;
      }
      kept[keep] = true;
      for (size_t copy : copies) {
        if (copy != keep) wanted[copy] = true;
      }
    }
    // In report order, so that of two records of one file the first is
    // the one marked.
    for (const MatchGroup& group : groups) {
      for (const GroupLine& line : group.lines) {
        if (wanted[line.archive] && !kept[line.archive]) mark(line.archive);
      }
    }
  }

  if (included) {
    // Larger sources first: whether an archive is kept is then decided
    // before any source included within it is looked at.
    std::vector<size_t> order(groups.size());
    for (size_t g = 0; g < order.size(); ++g) order[g] = g;
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
      return list[groups[x].lines[0].archive].record.member_count >
             list[groups[y].lines[0].archive].record.member_count;
    });
    for (size_t g : order) {
      const MatchGroup& group = groups[g];
      // The archive it is included within stays, and holds all of it: a
      // damaged one may have lost members the source still has.
      for (const GroupLine& line : group.lines) {
        if (line.label == MatchLabel::kIncluded && !marked[line.archive] &&
            !list[line.archive].record.damaged()) {
          mark(group.lines[0].archive);
          break;
        }
      }
    }
  }

  // Every group keeps at least one archive.
  for (const MatchGroup& group : groups) {
    bool all = true;
    for (const GroupLine& line : group.lines) all = all && marked[line.archive];
    if (all) marked[group.lines[0].archive] = false;
  }
  return marked;
}

}  // namespace dupsift
