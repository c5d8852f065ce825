// The /Mark and /Keep rules over groups made by hand: which copy of a set
// of perfect copies is kept, ties, damaged copies, sources included within
// another archive, two records of one file, and groups that would be marked
// whole.
#include "analysis/mark_policy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "db/database.h"
#include "db/records.h"
#include "util/text.h"

namespace dupsift::testing {
namespace {

// An archive of `size` bytes dated 1995-`month`-01, damaged when asked, in
// the configuration's section number `section`.
struct Archive {
  int32_t size = 1000;
  int16_t month = 1;
  bool damaged = false;
  int16_t members = 5;
  uint32_t section = 0;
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

// The /Keep words of `keep` (blank-separated) as the driver parses them.
std::vector<KeepPolicy> keep_rules(const std::string& keep) {
  const std::pair<const char*, KeepPolicy> policies[] = {
      {"FIRST", KeepPolicy::kFirst},       {"NEWEST", KeepPolicy::kNewest},
      {"OLDEST", KeepPolicy::kOldest},     {"LARGEST", KeepPolicy::kLargest},
      {"SMALLEST", KeepPolicy::kSmallest}, {"SECTION", KeepPolicy::kSection}};
  std::vector<KeepPolicy> rules;
  size_t at = 0;
  while (at < keep.size()) {
    size_t end = std::min(keep.find(' ', at), keep.size());
    for (auto [name, policy] : policies) {
      if (keep.compare(at, end - at, name) == 0) rules.push_back(policy);
    }
    at = end + 1;
  }
  return rules;
}

// The archives marked, by number.
std::vector<size_t> marks(const std::string& mark, const std::string& keep,
                          const std::vector<Archive>& archives,
                          const std::vector<MatchGroup>& groups,
                          std::vector<uint32_t> file_ids = {},
                          std::function<bool(size_t, size_t)> proven = {}) {
  // The /Mark and /Keep words as the command line's parser leaves them.
  Settings settings;
  settings.MarkPerfect = mark.find("PERFECT") != std::string::npos;
  settings.MarkIncluded = mark.find("INCLUDED") != std::string::npos;
  settings.KeepRules = keep_rules(keep);
  if (file_ids.empty()) {
    for (size_t i = 0; i < archives.size(); ++i) file_ids.push_back(static_cast<uint32_t>(i));
  }
  std::vector<uint32_t> sections;
  for (const Archive& archive : archives) sections.push_back(archive.section);
  MarkFacts facts;
  facts.file_ids = file_ids;
  facts.section_ranks = sections;
  facts.proven = std::move(proven);
  std::vector<bool> marked = decide_marks(settings, make_list(archives), groups, facts);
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

// Each rule, and lists whose later rules break the ties of the earlier
// ones; what every rule leaves tied goes to the first copy in the report.
TEST(DecideMarksTest, KeepRulesBreakTiesLeftToRight) {
  // Sections 0 (the first configured) to 2. Archives 1 and 2 are the
  // largest, 3 the smallest, 4 the newest, 1 the oldest; section 0 holds
  // 1, 2 and 3.
  const std::vector<Archive> archives = {{500, 4, false, 5, 1},
                                         {2000, 3, false, 5, 0},
                                         {2000, 7, false, 5, 0},
                                         {400, 8, false, 5, 0},
                                         {600, 9, false, 5, 2}};
  const std::vector<MatchGroup> groups = {
      group(0, {{1, kPerfect}, {2, kPerfect}, {3, kPerfect}, {4, kPerfect}})};
  struct Case {
    const char* keep;
    size_t kept;
  } cases[] = {
      {"FIRST", 0},
      {"NEWEST", 4},
      {"OLDEST", 1},
      {"LARGEST", 1},  // 1 and 2 tie: the first in the report
      {"SMALLEST", 3},
      {"SECTION", 1},  // 1, 2 and 3 tie
      {"SECTION NEWEST", 3},
      {"SECTION OLDEST", 1},
      {"SECTION LARGEST", 1},
      {"SECTION SMALLEST", 3},
      {"SECTION LARGEST NEWEST", 2},
      {"LARGEST NEWEST", 2},
      {"LARGEST SECTION OLDEST", 1},
      {"NEWEST SECTION", 4},
      {"FIRST NEWEST", 0},  // FIRST leaves no tie
      {"SECTION FIRST NEWEST", 1},
      {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keep);
    Marked marked;
    for (size_t i = 0; i < archives.size(); ++i) {
      if (i != c.kept) marked.push_back(i);
    }
    EXPECT_EQ(marked, marks("PERFECT", c.keep, archives, groups));
  }
}

// A damaged copy in the first section, or the smallest, is not kept over
// an intact one.
TEST(DecideMarksTest, SectionAndSmallestKeepAnIntactCopy) {
  const std::vector<Archive> archives = {
      {1000, 1, false, 5, 2}, {100, 1, true, 5, 0}, {2000, 1, false, 5, 1}, {900, 1, false, 5, 1}};
  const std::vector<MatchGroup> groups = {group(0, {{1, kPerfect}, {2, kPerfect}, {3, kPerfect}})};
  EXPECT_EQ(Marked({0, 1, 3}), marks("PERFECT", "SECTION", archives, groups));
  EXPECT_EQ(Marked({0, 1, 2}), marks("PERFECT", "SECTION SMALLEST", archives, groups));
  EXPECT_EQ(Marked({0, 1, 2}), marks("PERFECT", "SMALLEST", archives, groups));
}

// With /CrcMatch a copy is marked only when its members were proven
// against the copy kept, and a source only against an archive it is
// included within.
TEST(DecideMarksTest, ACopyNotProvenAgainstTheKeptOneIsNotMarked) {
  const std::vector<Archive> archives = {{1000, 1}, {1000, 2}, {1000, 3}};
  const std::vector<MatchGroup> groups = {group(0, {{1, kPerfect}, {2, kPerfect}})};
  // 1 and 2 are proven against each other, 0 against neither.
  auto proven = [](size_t copy, size_t kept) { return copy != 0 && kept != 0; };
  EXPECT_EQ(Marked{}, marks("PERFECT", "FIRST", archives, groups, {}, proven));
  EXPECT_EQ(Marked({1}), marks("PERFECT", "NEWEST", archives, groups, {}, proven));
  EXPECT_EQ(Marked({1, 2}), marks("PERFECT", "FIRST", archives, groups, {}, {}));
  // A source is marked for an archive it is included within only when
  // proven against it: 0 against 2, not against 1.
  const std::vector<Archive> sources = {{1000, 1, false, 3}, {}, {}};
  auto proven_within = [](size_t copy, size_t kept) { return copy == 0 && kept == 2; };
  EXPECT_EQ(Marked({}),
            marks("INCLUDED", "FIRST", sources, {group(0, {{1, kIncluded}})}, {}, proven_within));
  EXPECT_EQ(Marked({0}), marks("INCLUDED", "FIRST", sources,
                               {group(0, {{1, kIncluded}, {2, kIncluded}})}, {}, proven_within));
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
