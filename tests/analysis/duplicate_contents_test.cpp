// The DUPCONTENTS report against a reference: the comparison of every pair
// of archives, written here as plainly as possible, must give the same report
// byte for byte as the indexed analysis on many random collections.
#include "analysis/duplicate_contents.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/report_format.h"
#include "config/definitions.h"
#include "db/database.h"
#include "driver/settings.h"
#include "driver/text.h"
#include "support/database_files.h"
#include "support/report_capture.h"

namespace dupsift::testing {
namespace {

// ---------------------------------------------------------------- reference

bool reference_compare(const ArchiveListEntry& source, ArchiveListEntry& candidate) {
  const Settings& s = settings();
  int names = 0, dates = 0, sizes = 0;
  for (const ContentsRecord& a : source.members) {
    for (const ContentsRecord& b : candidate.members) {
      if (std::strcmp(a.name, b.name) != 0) continue;
      ++names;
      if (a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
          a.minute == b.minute) {
        ++dates;
      }
      if (a.size == b.size) ++sizes;
      break;
    }
  }
  if (names == 0) {
    candidate.name_match_percent = candidate.date_match_percent = 0;
    candidate.size_match_percent = 0;
    return false;
  }
  double members = source.record.member_count;
  candidate.name_match_percent = names / members * 100;
  candidate.date_match_percent = dates / members * 100;
  candidate.size_match_percent = sizes / members * 100;
  return candidate.name_match_percent >= s.Percent &&
         (!s.DateMatch || candidate.date_match_percent >= s.Percent) &&
         (!s.SizeMatch || candidate.size_match_percent >= s.Percent);
}

std::string reference_line(const ArchiveRecord& a) {
  return str_printf("%-12s | %7d | %02d/%02d/%04d %02d:%02d:%02d | %3d", a.name, a.size, a.month,
                    a.day, a.year, a.hour, a.minute, a.second, a.member_count);
}

std::string reference_address(const ArchiveRecord& a) {
  return settings().IncludeAddresses ? str_printf(" [ADDR:%07ld]", long{a.record_position}) : "";
}

std::string reference_header() {
  const Settings& s = settings();
  std::string out =
      "\n  ==============================================================================\n"
      "  Archive Contents Analysis Report\n\n"
      "  Report contents:  A comparison of all archives against one another based on\n"
      "                    actual contents of the archive, regardless of archive\n" +
      str_printf(
          "                    filename.  Content match of at least %.0lf%% will be "
          "reported.\n\n",
          s.Percent) +
      str_printf("                    Selection for %.0lf%% threshold will be based on:\n",
                 s.Percent) +
      "                        File names within the archives\n";
  if (s.DateMatch) out += "                        Dates of files within the archives\n";
  if (s.SizeMatch) {
    out += "                        Uncompressed sizes of files within the archives\n";
  }
  return out +
         "  ==============================================================================\n\n";
}

std::string reference_trailer(int groups, long redundant) {
  return str_printf("\n  Number of matching file groups: %d\n", groups) +
         str_printf("  Amount of redundant space used: %ld bytes\n\n", redundant) +
         "  ------------------------------| End of Report |-------------------------------\n";
}

const char kSeparator[] =
    "  ------------------------------------------------------------------------------\n";

// The report as the comparison of every pair writes it.
std::string reference_report(std::vector<ArchiveListEntry> list) {
  std::string out = reference_header();
  int groups = 0;
  long redundant = 0;
  for (ArchiveListEntry& entry : list) entry.record.flags = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].record.flags & kArchiveGrouped) continue;
    std::vector<size_t> matches;
    for (size_t j = 0; j < list.size(); ++j) {
      if (j != i && reference_compare(list[i], list[j])) matches.push_back(j);
    }
    if (matches.empty()) continue;
    const ArchiveRecord& source = list[i].record;
    out += "  Source : " + reference_line(source) + std::string(19, ' ') +
           reference_address(source) + "\n";
    for (size_t k = 0; k < matches.size(); ++k) {
      ArchiveListEntry& m = list[matches[k]];
      std::string label;
      if (m.name_match_percent == 100 && m.date_match_percent == 100 &&
          m.size_match_percent == 100) {
        if (source.member_count < m.record.member_count) {
          label = "Included Within ";
        } else if (source.member_count == m.record.member_count) {
          label = "Perfect Match   ";
          m.record.flags |= kArchiveGrouped;
          redundant += m.record.size;
        }
      } else {
        label = str_printf("%3.0lf%%/%3.0lf%%/%3.0lf%%  ", m.name_match_percent,
                           m.date_match_percent, m.size_match_percent);
      }
      out += (k == 0 ? "  Matches: " : "           ") + reference_line(m.record) + " | " + label +
             reference_address(m.record) + "\n";
    }
    out += kSeparator;
    ++groups;
  }
  return out + reference_trailer(groups, redundant);
}

// ---------------------------------------------------------------- collections

ArchiveListEntry make_archive(size_t index, int32_t size, std::vector<ContentsRecord> members) {
  ArchiveListEntry entry;
  copy_to_field(entry.record.name, kNameFieldSize, str_printf("ARC%05zu.ZIP", index));
  entry.record.size = size;
  entry.record.year = 1994;
  entry.record.month = 1;
  entry.record.day = 1;
  entry.record.member_count = static_cast<int16_t>(members.size());
  entry.record.record_position = static_cast<int32_t>(index * kArchiveRecordSize);
  entry.members = std::move(members);
  entry.members_loaded = true;
  return entry;
}

// A random collection in which perfect copies, subsets, supersets, repeated
// names and partial overlaps are common: few names, few sizes, few dates.
std::vector<ArchiveListEntry> random_collection(std::mt19937& random) {
  auto pick = [&](int count) { return static_cast<int>(random() % static_cast<unsigned>(count)); };
  const Stamp stamps[] = {{1994, 1, 1, 10, 20, 0},
                          {1994, 1, 1, 10, 20, 58},
                          {1994, 1, 1, 10, 21, 0},
                          {1995, 6, 1, 0, 0, 0}};
  // Some collections share few names, others many.
  int pool = 4 + pick(24);
  auto random_member = [&] {
    // Low numbers are drawn more often, as common files are.
    int first = pick(pool);
    int second = pick(pool);
    int size = 100 * (1 + pick(3));
    return member(str_printf("F%02d.TXT", std::min(first, second)), size, stamps[pick(4)]);
  };
  std::vector<ArchiveListEntry> list;
  size_t count = static_cast<size_t>(pick(28));
  for (size_t i = 0; i < count; ++i) {
    std::vector<ContentsRecord> members;
    int kind = list.empty() ? 0 : pick(6);
    const std::vector<ContentsRecord>& earlier =
        list.empty() ? members : list[pick(static_cast<int>(list.size()))].members;
    switch (kind) {
      case 0:
      case 1:  // anything, repeated names included
        for (int k = pick(9); k > 0; --k) members.push_back(random_member());
        break;
      case 2:  // a perfect copy
        members = earlier;
        break;
      case 3:  // a copy with one member changed
        members = earlier;
        if (!members.empty()) members[pick(static_cast<int>(members.size()))] = random_member();
        break;
      case 4:  // a subset
        for (const ContentsRecord& m : earlier) {
          if (pick(4) != 0) members.push_back(m);
        }
        break;
      case 5:  // a superset in another order
        members = earlier;
        for (int k = pick(4); k > 0; --k) members.push_back(random_member());
        std::shuffle(members.begin(), members.end(), random);
        break;
    }
    list.push_back(make_archive(i, 1000 * (1 + pick(3)), std::move(members)));
  }
  return list;
}

class DuplicateContentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings() = Settings{};
    configuration() = Configuration{};
    database() = OpenDatabase{};
    settings().Quiet = 1;
    report_ = std::make_unique<ReportCapture>();
  }
  void TearDown() override {
    report_.reset();
    database() = OpenDatabase{};
  }

  // The report that the analysis writes on the list.
  std::string indexed_report(const std::vector<ArchiveListEntry>& list) {
    database().archive_list = list;
    EXPECT_TRUE(analyze_duplicate_contents());
    return report_->take();
  }

  std::unique_ptr<ReportCapture> report_;
};

TEST_F(DuplicateContentsTest, IndexedAnalysisWritesThePairwiseReport) {
  const double percents[] = {0, 40, 80, 100, 200.0 / 3, 60, 12.5, 110};
  std::mt19937 random(20240611);
  for (int seed = 0; seed < 120; ++seed) {
    std::vector<ArchiveListEntry> list = random_collection(random);
    for (double percent : percents) {
      for (int flags = 0; flags < 4; ++flags) {
        settings().Percent = percent;
        settings().DateMatch = flags & 1;
        settings().SizeMatch = (flags >> 1) & 1;
        settings().IncludeAddresses = seed % 2;
        std::string expected = reference_report(list);
        std::string actual = indexed_report(list);
        ASSERT_EQ(expected, actual)
            << "seed " << seed << ", Percent " << percent << ", DateMatch " << settings().DateMatch
            << ", SizeMatch " << settings().SizeMatch;
      }
    }
  }
}

TEST_F(DuplicateContentsTest, ArchivesBeyondSixteenBitIndexesAreMatched) {
  // Unique members everywhere except for copies that straddle 32,767.
  std::vector<ArchiveListEntry> list;
  for (size_t i = 0; i < 40000; ++i) {
    list.push_back(make_archive(i, 1000, {member(str_printf("U%06zu.TXT", i), 10)}));
  }
  auto copy_of = [&](size_t from, size_t to) { list[to].members = list[from].members; };
  copy_of(5, 35000);
  copy_of(32767, 32768);
  copy_of(32767, 39999);
  std::string perfect = " |   1 | Perfect Match   \n";
  std::string source_tail = " |   1                   \n";
  auto line = [](size_t index) {
    return str_printf("ARC%05zu.ZIP |    1000 | 01/01/1994 00:00:00", index);
  };
  EXPECT_EQ(reference_header() + "  Source : " + line(5) + source_tail +
                "  Matches: " + line(35000) + perfect + kSeparator + "  Source : " + line(32767) +
                source_tail + "  Matches: " + line(32768) + perfect + "           " + line(39999) +
                perfect + kSeparator + reference_trailer(2, 3000),
            indexed_report(list));
}

}  // namespace
}  // namespace dupsift::testing
