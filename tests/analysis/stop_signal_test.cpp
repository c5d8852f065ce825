// A stop signal during ANALYZE: each report ends after a whole group,
// without its closing lines, and the analysis says it did not finish.
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "analysis/duplicate_contents.h"
#include "analysis/duplicate_names.h"
#include "config/definitions.h"
#include "config/settings.h"
#include "db/database.h"
#include "support/database_files.h"
#include "support/report_capture.h"
#include "support/test_env.h"
#include "util/text.h"

namespace dupsift::testing {
namespace {

// An environment in which a stop signal has come once the run has asked
// for it `quiet_asks` times.
class StopAfterEnv : public platform::ForwardingEnv {
 public:
  StopAfterEnv(platform::Env& target, int quiet_asks)
      : ForwardingEnv(target), quiet_asks_(quiet_asks) {}
  int stop_signal() override { return asks_++ < quiet_asks_ ? 0 : SIGINT; }

 private:
  int quiet_asks_;
  int asks_ = 0;
};

// Three pairs of archives whose names agree in their first three characters
// and whose members are the same.
std::vector<ArchiveListEntry> pairs() {
  std::vector<ArchiveListEntry> list;
  int position = 0;
  for (const char* name :
       {"AAA1.ZIP", "AAA2.ZIP", "BBB1.ZIP", "BBB2.ZIP", "CCC1.ZIP", "CCC2.ZIP"}) {
    ArchiveListEntry entry;
    copy_to_field(entry.record.name, kNameFieldSize, name);
    entry.record.size = 100;
    entry.record.year = 1994;
    entry.record.month = 1;
    entry.record.day = 1;
    entry.record.record_position = position;
    position += static_cast<int>(kArchiveRecordSize);
    std::string stem(name, 3);
    entry.members = {member(stem + ".TXT", 10), member(stem + ".EXE", 20)};
    entry.record.member_count = 2;
    entry.members_loaded = true;
    list.push_back(std::move(entry));
  }
  return list;
}

struct Report {
  const char* name;
  bool (*run)(const Settings&, Database&, std::FILE*);
  const char* group_opening;  // what every group of the report begins with
};

bool names(const Settings& s, Database& d, std::FILE* f) {
  return analyze_duplicate_names(s, d, f);
}
bool contents(const Settings& s, Database& d, std::FILE* f) {
  return analyze_duplicate_contents(s, d, f, IgnoreList());
}

TEST(AnalyzeStopTest, AStopSignalEndsEachReportAfterAWholeGroup) {
  for (const Report& report :
       {Report{"DUPARCHIVENAMES", names, "\n  "}, Report{"DUPCONTENTS", contents, "  Source : "}}) {
    SCOPED_TRACE(report.name);
    Settings settings;
    settings.Basenum = 3;
    settings.Quiet = 1;
    ReportCapture capture;
    std::string full;
    {
      StopAfterEnv env(test_env(), 1000);
      Database database(env);
      database.changeable_archive_list() = pairs();
      ASSERT_TRUE(report.run(settings, database, capture.file()));
      full = capture.take();
    }
    size_t trailer = full.find("\n  Number of matching file groups");
    ASSERT_NE(std::string::npos, trailer);
    std::string groups = full.substr(0, trailer);
    size_t first_group = groups.find(report.group_opening);
    ASSERT_NE(std::string::npos, first_group);

    size_t longest = 0;
    for (int asks = 0;; ++asks) {
      SCOPED_TRACE(asks);
      ASSERT_LT(asks, 20);
      StopAfterEnv env(test_env(), asks);
      Database database(env);
      database.changeable_archive_list() = pairs();
      bool finished = report.run(settings, database, capture.file());
      std::string partial = capture.take();
      if (finished) {
        // Asked after every group, and the report was done before the next.
        EXPECT_EQ(full, partial);
        break;
      }
      // The lines before the stop, as the whole report has them, up to
      // where a group or the closing lines begin.
      ASSERT_EQ(0u, groups.rfind(partial, 0)) << partial;
      std::string rest = full.substr(partial.size());
      EXPECT_TRUE(rest.starts_with(report.group_opening) ||
                  rest.starts_with("\n  Number of matching"))
          << partial;
      EXPECT_GE(partial.size(), longest);
      longest = partial.size();
    }
    // Some stops came after a group had been written.
    EXPECT_LT(first_group, longest);
  }
}

}  // namespace
}  // namespace dupsift::testing
