// A damaged database is reported with the advice to build it again, and the
// action ends with its exit code; nothing is read outside the files.
#include <gtest/gtest.h>

#include "support/collection.h"

namespace dupsift::testing {
namespace {

class DamagedDatabaseRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c_.write_config({"area1"});
    c_.write("area1/FILES.BBS", "A.ZIP a\nB.ZIP b\n");
    int32_t section = builder_.add_section(c_.root() + "/area1/FILES.BBS", c_.root() + "/area1");
    builder_.add_archive("A.ZIP", 10, {}, section, {member("A.TXT", 1), member("B.TXT", 2)});
    builder_.add_archive("B.ZIP", 10, {}, section, {member("C.TXT", 3)});
  }

  std::string opening(const std::string& verb) const {
    return banner() + verb + " existing Database '" + c_.root() +
           "/db\\MAIN'\n"
           "Loaded 2 archive definitions from Database 'MAIN'\n"
           "Loading Contents Database 'MAIN' into memory.  Please wait.\n";
  }
  std::string damaged(const std::string& archive) const {
    return "Could not read contents database '" + c_.root() + "/db\\main.con' for archive '" +
           archive + "'.  Database may have to be re-built.\n";
  }

  Collection c_;
  DatabaseBuilder builder_;
};

TEST_F(DamagedDatabaseRunTest, EveryActionReportsTheDamageAndEndsWithItsCode) {
  DatabaseFiles files = builder_.files();
  files.contents.pop_back();  // the contents file is cut short
  write_database(c_.root() + "/db", "main", files);
  struct Action {
    std::vector<std::string> args;
    std::string verb;
    int code;
  } actions[] = {
      {{"update", "database", "main"}, "Updating", 3},
      {{"analyze", "database", "main"}, "Analyzing", 3},
      {{"display", "database", "main"}, "Displaying", 4},
      {{"resetdates", "database", "main"}, "Resetting Dates", 4},
      {{"purge", "database", "main", "/Input=r.txt"}, "Purging", 5},
  };
  for (const Action& a : actions) {
    RunResult r = c_.run(a.args);
    EXPECT_EQ(opening(a.verb) + damaged("B.ZIP"), r.output) << a.verb;
    EXPECT_EQ(a.code, r.exit_code) << a.verb;
  }
}

TEST_F(DamagedDatabaseRunTest, ImpossibleCountsAndPositionsAreDamage) {
  struct Case {
    const char* what;
    int16_t member_count;
    int32_t contents_position;
  } cases[] = {
      {"negative member count", -1, 82},
      {"huge member count", 32767, 82},
      {"position past the end", 1, 4100},
      {"negative position", 1, -41},
  };
  for (const Case& c : cases) {
    DatabaseFiles files = builder_.files();
    files.archives[1].member_count = c.member_count;
    files.archives[1].contents_position = c.contents_position;
    write_database(c_.root() + "/db", "main", files);
    RunResult r = c_.run({"display", "database", "main"});
    EXPECT_EQ(opening("Displaying") + damaged("B.ZIP"), r.output) << c.what;
    EXPECT_EQ(4, r.exit_code) << c.what;
  }
}

}  // namespace
}  // namespace dupsift::testing
