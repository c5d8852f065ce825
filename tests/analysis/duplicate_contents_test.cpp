// The DUPCONTENTS report against its reference, the comparison of every
// pair of archives: both must write the same report byte for byte on many
// random collections.
#include "analysis/duplicate_contents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "analysis/report_format.h"
#include "config/definitions.h"
#include "config/settings.h"
#include "db/database.h"
#include "platform/platform.h"
#include "support/database_files.h"
#include "support/pairwise_report.h"
#include "support/report_capture.h"
#include "support/test_env.h"
#include "util/text.h"

namespace dupsift::testing {
namespace {

// ---------------------------------------------------------------- collections

ArchiveListEntry make_archive(size_t index, int32_t size, std::vector<ContentsRecord> members) {
  ArchiveListEntry entry;
  copy_to_field(entry.record.name, kNameFieldSize, str_printf("ARC%05zu.ZIP", index));
  entry.record.size = size;
  entry.record.year = 1994;
  entry.record.month = 1;
  entry.record.day = 1;
  // The count is read before the vector is moved into the entry below; it has to fit 16 bits.
  entry.record.member_count = static_cast<int16_t>(members.size());
  entry.record.record_position = static_cast<int32_t>(index * kArchiveRecordSize);
  entry.members = std::move(members);
  // The members are given here and the entry says so, since the fixture opens no database files to
  // load them from.
  entry.members_loaded = true;
  return entry;
}

// A random collection in which perfect copies, subsets, supersets, repeated
// names and partial overlaps are common: few names, few sizes, few dates.
std::vector<ArchiveListEntry> random_collection(std::mt19937& random) {
  auto pick = [&](int count) { return static_cast<int>(random() % static_cast<unsigned>(count)); };
  // The first two stamps differ only in their seconds; the third is two seconds after the second
  // but in the next minute. A comparison by seconds and one by minutes therefore give different
  // results.
  const Stamp stamps[] = {{1994, 1, 1, 10, 20, 0},
                          {1994, 1, 1, 10, 20, 58},
                          {1994, 1, 1, 10, 21, 0},
                          {1995, 6, 1, 0, 0, 0}};
  // Some collections share few names, others many.
  int pool = 4 + pick(24);
  auto random_member = [&] {
    // Low numbers are drawn more often, as common files are.
    int first = pick(pool);
    // The lower of two draws favours low numbers: with a pool of 4, F00 comes up in 7 of 16 cases
    // and F03 in 1 of 16.
    int second = pick(pool);
    int size = 100 * (1 + pick(3));
    return member(str_printf("F%02d.TXT", std::min(first, second)), size, stamps[pick(4)]);
  };
  std::vector<ArchiveListEntry> list;
  size_t count = static_cast<size_t>(pick(28));
  for (size_t i = 0; i < count; ++i) {
    std::vector<ContentsRecord> members;
    // The first archive has nothing to copy from, so it is of kind 0; the reference below is then
    // bound to the empty members only to be valid and is not read.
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
        // An empty copy is left alone, since pick(0) would divide by zero. The new member may
        // happen to equal the old one, which leaves a perfect copy.
        if (!members.empty()) members[pick(static_cast<int>(members.size()))] = random_member();
        break;
      case 4:  // a subset
        for (const ContentsRecord& m : earlier) {
          // Each member stays with a chance of three in four, so the subset may also turn out
          // empty or complete.
          if (pick(4) != 0) members.push_back(m);
        }
        break;
      case 5:  // a superset in another order
        members = earlier;
        // Between 0 and 3 members are added; with 0 the result is a perfect copy in another order.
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
    settings().Quiet = 1;
    // One thread unless a test says otherwise: the thread counts have a
    // test of their own.
    settings().ListJobs = 1;
    report_ = std::make_unique<ReportCapture>();
  }
  void TearDown() override { report_.reset(); }

  Settings& settings() { return settings_; }

  // The report that the analysis writes on the list.
  std::string indexed_report(const std::vector<ArchiveListEntry>& list) {
    // The list is copied, so the caller's stays unchanged for the next settings. The capture is
    // shared by all reports of a test, so take() has to leave it empty for the next one.
    database_.changeable_archive_list() = list;
    EXPECT_TRUE(analyze_duplicate_contents(settings_, database_, report_->file()));
    return report_->take();
  }

  Settings settings_;
  Database database_{test_env()};
  std::unique_ptr<ReportCapture> report_;
};

TEST_F(DuplicateContentsTest, IndexedAnalysisWritesThePairwiseReport) {
  // 200.0 / 3 is the share of two members in three and 12.5 that of one in eight, where rounding
  // decides a comparison; 110 is more than a full match.
  const double percents[] = {0, 40, 80, 100, 200.0 / 3, 60, 12.5, 110};
  // One generator runs through all rounds, so the collection of a round depends on the draws
  // before it: the seed number in a failure message is a round to reach, not a value to seed with.
  std::mt19937 random(20240611);
  for (int seed = 0; seed < 120; ++seed) {
    std::vector<ArchiveListEntry> list = random_collection(random);
    for (double percent : percents) {
      // The two low bits of flags give the four combinations of DateMatch and SizeMatch.
      for (int flags = 0; flags < 4; ++flags) {
        settings().Percent = percent;
        settings().DateMatch = flags & 1;
        settings().SizeMatch = (flags >> 1) & 1;
        settings().IncludeAddresses = seed % 2;
        std::string expected = pairwise_contents_report(settings(), list);
        std::string actual = indexed_report(list);
        ASSERT_EQ(expected, actual)
            << "seed " << seed << ", Percent " << percent << ", DateMatch " << settings().DateMatch
            << ", SizeMatch " << settings().SizeMatch;
      }
    }
  }
}

// The collection with CRCs: each archive's of a kind (none, CRC-32 or
// CRC-16), each member's from its name and size, so that copies share
// them, and now and then one changed or 0.
std::vector<ArchiveListEntry> with_crcs(std::vector<ArchiveListEntry> list, std::mt19937& random) {
  for (ArchiveListEntry& entry : list) {
    CrcKind kind = static_cast<CrcKind>(random() % 3);
    entry.record.set_crc_kind(kind);
    for (ContentsRecord& m : entry.members) {
      uint32_t crc = static_cast<uint32_t>(m.size) * 2654435761u;
      for (const char* c = m.name; *c != '\0'; ++c)
        crc = (crc ^ static_cast<uint8_t>(*c)) * 16777619u;
      if (random() % 5 == 0) crc = random() % 2 == 0 ? 0 : crc + 1;
      m.crc = kind == CrcKind::kCrc16 ? crc & 0xFFFF : kind == CrcKind::kNone ? 0 : crc;
    }
  }
  return list;
}

// /CrcMatch: members of one name whose CRCs of one kind differ are no pair,
// and the header counts the comparisons that no CRC proved.
TEST_F(DuplicateContentsTest, CrcMatchWritesThePairwiseReport) {
  const double percents[] = {0, 50, 80, 100};
  std::mt19937 random(20270102);
  for (int seed = 0; seed < 120; ++seed) {
    std::vector<ArchiveListEntry> list = with_crcs(random_collection(random), random);
    for (double percent : percents) {
      for (int jobs : {1, 3}) {
        settings().Percent = percent;
        settings().CrcMatch = 1;
        settings().DateMatch = seed % 2;
        settings().ListJobs = jobs;
        ASSERT_EQ(pairwise_contents_report(settings(), list), indexed_report(list))
            << "seed " << seed << ", Percent " << percent << ", ListJobs " << jobs;
      }
    }
  }
}

// The sources are searched in blocks on worker threads: whatever their
// number, the report is the one a single thread writes.
TEST_F(DuplicateContentsTest, EveryThreadCountWritesThePairwiseReport) {
  const double percents[] = {0, 80, 100};
  const int processors = test_env().processor_count();
  std::mt19937 random(20250102);
  for (int seed = 0; seed < 40; ++seed) {
    std::vector<ArchiveListEntry> list = random_collection(random);
    for (double percent : percents) {
      settings().Percent = percent;
      settings().DateMatch = seed % 2;
      settings().SizeMatch = (seed / 2) % 2;
      std::string expected = pairwise_contents_report(settings(), list);
      for (int jobs : {1, 2, 3, 0}) {
        settings().ListJobs = jobs;
        ASSERT_EQ(expected, indexed_report(list))
            << "seed " << seed << ", Percent " << percent << ", ListJobs " << jobs << " of "
            << processors << " processors";
      }
    }
  }
}

// Where threads cannot be started (the system's limit on processes
// reached), the analysis goes on with those it could start, or on its own
// thread alone: the same report, no exception.
TEST(DuplicateContentsThreadsTest, GoesOnWithTheThreadsThatCouldBeStarted) {
  class ThreadLimitEnv : public platform::ForwardingEnv {
   public:
    ThreadLimitEnv(platform::Env& target, int allowed) : ForwardingEnv(target), allowed_(allowed) {}
    std::thread start_thread(std::function<void()> body) override {
      if (started_.fetch_add(1) >= allowed_) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      }
      return ForwardingEnv::start_thread(std::move(body));
    }
    int started() const { return started_.load(); }

   private:
    const int allowed_;
    std::atomic<int> started_{0};
  };
  // Large enough that the index is built on threads too.
  std::mt19937 random(7);
  std::vector<ArchiveListEntry> list;
  for (size_t i = 0; i < 2100; ++i) {
    std::vector<ContentsRecord> members;
    for (int k = 0; k < 8; ++k) {
      members.push_back(member(str_printf("N%03u.TXT", static_cast<unsigned>(random() % 400)),
                               100 * (1 + static_cast<int>(random() % 3))));
    }
    if (i % 10 == 9) members = list[random() % i].members;
    list.push_back(make_archive(i, 1000, std::move(members)));
  }
  Settings settings;
  settings.Quiet = 1;
  settings.Percent = 60;
  settings.ListJobs = 1;
  const std::string expected = pairwise_contents_report(settings, list);
  settings.ListJobs = 6;
  for (int allowed : {0, 1, 3}) {
    ThreadLimitEnv env(test_env(), allowed);
    Database database(env);
    database.changeable_archive_list() = list;
    ReportCapture report;
    EXPECT_TRUE(analyze_duplicate_contents(settings, database, report.file()));
    EXPECT_EQ(expected, report.take()) << allowed << " threads could be started";
    EXPECT_GT(env.started(), allowed);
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
  // Large enough that the index is built on threads too.
  for (int jobs : {1, 0}) {
    settings().ListJobs = jobs;
    EXPECT_EQ(pairwise_header(settings()) + "  Source : " + line(5) + source_tail + "  Matches: " +
                  line(35000) + perfect + kPairwiseSeparator + "  Source : " + line(32767) +
                  source_tail + "  Matches: " + line(32768) + perfect + "           " +
                  line(39999) + perfect + kPairwiseSeparator + pairwise_trailer(2, 3000),
              indexed_report(list))
        << "ListJobs " << jobs;
  }
}

}  // namespace
}  // namespace dupsift::testing
