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

int sign(int64_t difference) { return difference < 0 ? -1 : difference > 0 ? 1 : 0; }

// Above 0 when the rules keep `copy` rather than `kept`, which comes before
// it in the report; below 0 when they keep `kept`; 0 when every rule leaves
// them tied.
int compare_copies(std::span<const KeepPolicy> rules, const std::vector<ArchiveListEntry>& list,
                   const MarkFacts& facts, size_t copy, size_t kept) {
  const ArchiveRecord& c = list[copy].record;
  const ArchiveRecord& k = list[kept].record;
  for (KeepPolicy rule : rules) {
    int order = 0;
    switch (rule) {
      case KeepPolicy::kFirst:
        return -1;
      case KeepPolicy::kNewest:
        order = compare_dates(c, k);
        break;
      case KeepPolicy::kOldest:
        order = compare_dates(k, c);
        break;
      case KeepPolicy::kLargest:
        order = sign(int64_t{c.size} - k.size);
        break;
      case KeepPolicy::kSmallest:
        order = sign(int64_t{k.size} - c.size);
        break;
      case KeepPolicy::kSection:
        if (!facts.section_ranks.empty()) {
          order = sign(int64_t{facts.section_ranks[kept]} - facts.section_ranks[copy]);
        }
        break;
    }
    if (order != 0) return order;
  }
  return 0;
}

}  // namespace

std::vector<bool> decide_marks(const Settings& s, const std::vector<ArchiveListEntry>& list,
                               const std::vector<MatchGroup>& groups, const MarkFacts& facts) {
  const bool perfect = s.MarkPerfect != 0;
  const bool included = s.MarkIncluded != 0;
  const std::span<const uint32_t> file_ids = facts.file_ids;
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
    std::vector<bool> kept(list.size(), false);
    std::vector<bool> wanted(list.size(), false);
    for (const MatchGroup& group : groups) {
      std::vector<size_t> copies;
      for (size_t k = 0; k < group.lines.size(); ++k) {
        if (is_copy_line(group, k)) copies.push_back(group.lines[k].archive);
      }
      if (copies.size() < 2) continue;
      // A damaged copy holds only the members before its damage: an intact
      // one is kept before any /Keep rule looks at them.
      auto intact = [&](size_t copy) { return !list[copy].record.damaged(); };
      bool any_intact = std::any_of(copies.begin(), copies.end(), intact);
      size_t keep = *std::find_if(copies.begin(), copies.end(),
                                  [&](size_t copy) { return !any_intact || intact(copy); });
      for (size_t copy : copies) {
        if (copy == keep || (any_intact && !intact(copy))) continue;
        if (compare_copies(s.KeepRules, list, facts, copy, keep) > 0) keep = copy;
      }
      kept[keep] = true;
      for (size_t copy : copies) {
        if (copy != keep && (!facts.proven || facts.proven(copy, keep))) wanted[copy] = true;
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
            !list[line.archive].record.damaged() &&
            (!facts.proven || facts.proven(group.lines[0].archive, line.archive))) {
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
