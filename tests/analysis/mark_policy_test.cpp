// The /Mark and /Keep rules over groups made by hand: which copy of a set
// of perfect copies is kept, ties, damaged copies, sources included within
// another archive, two records of one file, and groups that would be marked
// whole.
#include "analysis/mark_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "db/database.h"
#include "db/records.h"
#include "util/text.h"

namespace dupsift::testing {
namespace {

// An archive of `size` bytes dated 1995-`month`-01, damaged when asked.
struct Archive {
  int32_t size = 1000;
  int16_t month = 1;
  bool damaged = false;
  int16_t members = 5;
};

std::vector<ArchiveListEntry> make_list(const std::vector<Archive>& archives) {
  std::vector<ArchiveListEntry> list;
  for (size_t i = 0; i < archives.size(); ++i) {
    ArchiveListEntry entry;
    copy_to_field(entry.record.name, kNameFieldSize, str_printf("A%zu.ZIP", i));
    entry.record.size = archives[i].size;
    entry.record.year = 1995;
    entry.record.month = archives[i].month;
    entry.record.day = 1;
    entry.record.member_count = archives[i].members;
    entry.record.set_damaged(archives[i].damaged);
    list.push_back(entry);
  }
  return list;
}

// A group of the source and its lines, each an archive with its label.
MatchGroup group(size_t source, std::vector<std::pair<size_t, MatchLabel>> matches) {
  MatchGroup g;
  g.lines.push_back({source});
  for (auto [archive, label] : matches) {
    GroupLine line{archive};
    line.label = label;
    g.lines.push_back(line);
  }
  return g;
}

constexpr MatchLabel kPerfect = MatchLabel::kPerfect;
constexpr MatchLabel kIncluded = MatchLabel::kIncluded;
constexpr MatchLabel kPercentages = MatchLabel::kPercentages;

// The archives marked, by number.
std::vector<size_t> marks(const std::string& mark, const std::string& keep,
                          const std::vector<Archive>& archives,
                          const std::vector<MatchGroup>& groups,
                          std::vector<uint32_t> file_ids = {}) {
  // The /Mark and /Keep words as the command line's parser leaves them.
  Settings settings;
  settings.MarkPerfect = mark.find("PERFECT") != std::string::npos;
  settings.MarkIncluded = mark.find("INCLUDED") != std::string::npos;
  const std::pair<const char*, KeepPolicy> policies[] = {{"FIRST", KeepPolicy::kFirst},
                                                         {"NEWEST", KeepPolicy::kNewest},
                                                         {"OLDEST", KeepPolicy::kOldest},
                                                         {"LARGEST", KeepPolicy::kLargest}};
  for (auto [word, policy] : policies) {
    if (keep == word) settings.KeepCopy = policy;
  }
  if (file_ids.empty()) {
    for (size_t i = 0; i < archives.size(); ++i) file_ids.push_back(static_cast<uint32_t>(i));
  }
  std::vector<bool> marked = decide_marks(settings, make_list(archives), groups, file_ids);
  std::vector<size_t> numbers;
  for (size_t i = 0; i < marked.size(); ++i) {
    if (marked[i]) numbers.push_back(i);
  }
  return numbers;
}

using Marked = std::vector<size_t>;

TEST(DecideMarksTest, PerfectCopiesKeepOneByTheKeepRule) {
  // Archive 1 is the newest and the largest, 2 the oldest.
  const std::vector<Archive> archives = {{1000, 5}, {3000, 9}, {2000, 2}, {1500, 4}};
  const std::vector<MatchGroup> groups = {
      group(0, {{1, kPerfect}, {2, kPerfect}, {3, kPercentages}})};
  struct Case {
    const char* keep;
    Marked marked;
  } cases[] = {
      {"FIRST", {1, 2}},
      {"NEWEST", {0, 2}},
      {"OLDEST", {0, 1}},
      {"LARGEST", {0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keep);
    EXPECT_EQ(c.marked, marks("PERFECT", c.keep, archives, groups));
  }
  // A line of percentages is no copy, and nothing is marked without /Mark.
  EXPECT_EQ(Marked{}, marks("", "FIRST", archives, groups));
}

TEST(DecideMarksTest, OfCopiesEqualForTheRuleTheEarliestIsKept) {
  const std::vector<Archive> archives = {{1000, 3}, {2000, 7}, {2000, 7}, {500, 1}};
  const std::vector<MatchGroup> groups = {group(3, {{1, kPerfect}, {2, kPerfect}, {0, kPerfect}})};
  EXPECT_EQ(Marked({0, 2, 3}), marks("PERFECT", "NEWEST", archives, groups));
  EXPECT_EQ(Marked({0, 2, 3}), marks("PERFECT", "LARGEST", archives, groups));
  EXPECT_EQ(Marked({0, 1, 2}), marks("PERFECT", "OLDEST", archives, groups));
  // FIRST is the group's first line, its source.
  EXPECT_EQ(Marked({0, 1, 2}), marks("PERFECT", "FIRST", archives, groups));
}

// An intact copy is kept before any /Keep rule: never marked while a
// damaged copy stays in its place.
TEST(DecideMarksTest, AnIntactCopyIsKeptBeforeADamagedOne) {
  struct Case {
    const char* keep;
    std::vector<Archive> archives;
    Marked marked;
  } cases[] = {
      // The damaged source is first, the newest and the largest.
      {"FIRST", {{9000, 9, true}, {1000, 1}, {2000, 2}}, {0, 2}},
      {"NEWEST", {{9000, 9, true}, {1000, 1}, {2000, 2}}, {0, 1}},
      {"LARGEST", {{9000, 9, true}, {1000, 1}, {2000, 2}}, {0, 1}},
      {"OLDEST", {{9000, 1, true}, {1000, 5}, {2000, 2}}, {0, 1}},
      // With FIRST the first intact copy, wherever it stands.
      {"FIRST", {{1000, 1, true}, {1000, 1, true}, {1000, 1}}, {0, 1}},
      // Only damaged copies: the rule chooses among them.
      {"LARGEST", {{1000, 1, true}, {3000, 1, true}, {2000, 1, true}}, {0, 2}},
      {"FIRST", {{1000, 1, true}, {3000, 1, true}, {2000, 1, true}}, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keep);
    EXPECT_EQ(c.marked,
              marks("PERFECT", c.keep, c.archives, {group(0, {{1, kPerfect}, {2, kPerfect}})}));
  }
}

TEST(DecideMarksTest, ASourceIncludedWithinAnArchiveThatStaysIsMarked) {
  // Sources 0 and 2 (3 members) are included within 1 and 3 (5 members).
  std::vector<Archive> archives = {{1000, 1, false, 3}, {}, {1000, 1, false, 3}, {}};
  std::vector<MatchGroup> groups = {group(0, {{1, kIncluded}}), group(2, {{3, kIncluded}})};
  EXPECT_EQ(Marked({0, 2}), marks("INCLUDED", "FIRST", archives, groups));
  EXPECT_EQ(Marked{}, marks("PERFECT", "FIRST", archives, groups));
  // Not within a damaged archive, which may have lost what the source holds.
  archives[3].damaged = true;
  EXPECT_EQ(Marked({0}), marks("INCLUDED", "FIRST", archives, groups));
  // A damaged source within an intact archive is marked.
  archives[0].damaged = true;
  EXPECT_EQ(Marked({0}), marks("INCLUDED", "FIRST", archives, groups));
}

TEST(DecideMarksTest, ASourceIsNotMarkedForAnArchiveThatIsMarkedItself) {
  // 1 (5 members) is a perfect copy of 4 and marked for it; source 0 is
  // included within 1 only, source 2 within 1 and 3.
  const std::vector<Archive> archives = {
      {1000, 1, false, 3}, {}, {1000, 1, false, 3}, {}, {5000, 1, false, 5}};
  const std::vector<MatchGroup> groups = {group(4, {{1, kPerfect}}), group(0, {{1, kIncluded}}),
                                          group(2, {{1, kIncluded}, {3, kIncluded}})};
  EXPECT_EQ(Marked({1, 2}), marks("PERFECT INCLUDED", "FIRST", archives, groups));
  // Without PERFECT, 1 stays: both sources go.
  EXPECT_EQ(Marked({0, 2}), marks("INCLUDED", "FIRST", archives, groups));
  // A damaged copy of 1 is marked in its place, and both sources go.
  EXPECT_EQ(Marked({0, 2, 4}),
            marks("PERFECT INCLUDED", "FIRST",
                  {archives[0], archives[1], archives[2], archives[3], {100, 1, true, 5}}, groups));
}

TEST(DecideMarksTest, TwoRecordsOfOneFileAreNeverBothMarked) {
  // Archives 1 and 2 are two records of one file, both copies of 0.
  const std::vector<Archive> archives = {{5000}, {1000}, {1000}};
  const std::vector<MatchGroup> groups = {group(0, {{1, kPerfect}, {2, kPerfect}})};
  EXPECT_EQ(Marked({1}), marks("PERFECT", "FIRST", archives, groups, {0, 1, 1}));
  EXPECT_EQ(Marked({1, 2}), marks("PERFECT", "FIRST", archives, groups, {0, 1, 2}));
}

// No group is marked whole: its source stays.
TEST(DecideMarksTest, AGroupMarkedWholeKeepsItsSource) {
  // 0 and 1 are each marked for a larger perfect copy elsewhere (2, 3), and
  // group 0 holds them both.
  const std::vector<Archive> archives = {{1000}, {1000}, {5000}, {5000}};
  const std::vector<MatchGroup> groups = {group(0, {{1, kPercentages}}), group(2, {{0, kPerfect}}),
                                          group(3, {{1, kPerfect}})};
  // Group 0's lines are 0 and 1, both marked: its source 0 is kept.
  EXPECT_EQ(Marked({1}), marks("PERFECT", "LARGEST", archives, groups));
  // Without group 0 both go.
  EXPECT_EQ(Marked({0, 1}), marks("PERFECT", "LARGEST", archives, {groups[1], groups[2]}));
}

}  // namespace
}  // namespace dupsift::testing
