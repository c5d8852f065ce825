// An archive that the builtin readers could read only up to its damage:
// BUILD says so in the database, DISPLAY and both reports show it, PURGE
// reads its marked lines as any other, and re-indexing an intact file clears
// it.
#include <gtest/gtest.h>

#include <string>

#include "support/collection.h"
#include "support/stored_archives.h"
#include "util/text.h"

namespace dupsift::testing {
namespace {

class DamagedArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c_.write_config({"area"}, "ArchiveExtension ARC\nArchiveList builtin\n");
    const std::string intact = arc_archive(members_);
    c_.write("area/CHALK21.ARC", intact);
    // Cut inside the last member's header: the two before it are kept.
    size_t third = 2 * 29 + 300 + 200;
    ASSERT_EQ('\x1a', intact[third]);
    c_.write("area/CHALK22.ARC", intact.substr(0, third + 10));
    c_.write("area/FILES.BBS", "CHALK21.ARC  Intact\nCHALK22.ARC  Cut short\n");
    c_.touch("area/CHALK21.ARC", "199401020304.00");
    c_.touch("area/CHALK22.ARC", "199401020304.00");
  }

  Collection c_;
  const std::vector<StoredMember> members_ = {
      {"CHALK.COM", std::string(300, 'c'), {1987, 5, 6, 7, 8, 10}},
      {"CHALK.DOC", std::string(200, 'd'), {1987, 5, 6, 7, 8, 12}},
      {"README", std::string(100, 'r'), {1987, 5, 6, 7, 8, 14}}};
};

TEST_F(DamagedArchiveTest, DisplayAndBothReportsTagTheDamagedArchiveOnly) {
  RunResult build = c_.run({"build", "database", "main"});
  ASSERT_EQ(0, build.exit_code) << build.output;
  EXPECT_NE(std::string::npos,
            build.output.find("Archive '" + c_.root() +
                              "/area/CHALK22.ARC' is damaged; the 2 files before the damage are "
                              "kept\n"))
      << build.output;

  RunResult display = c_.run({"display", "database", "main"});
  ASSERT_EQ(0, display.exit_code);
  EXPECT_NE(std::string::npos,
            display.output.find("\nArchive: CHALK21.ARC  |     " +
                                std::to_string(c_.read("area/CHALK21.ARC").size()) +
                                " | 01/02/1994 03:04:00\n"))
      << display.output;
  EXPECT_NE(std::string::npos,
            display.output.find("\nArchive: CHALK22.ARC  |     " +
                                std::to_string(c_.read("area/CHALK22.ARC").size()) +
                                " | 01/02/1994 03:04:00 [DAMAGED]\n"))
      << display.output;

  RunResult report = c_.run({"analyze", "database", "main", "/Report=(DUPA,DUPC)", "/Basenum=5",
                             "/Include=(addresses)", "/Output=report.txt"});
  ASSERT_EQ(0, report.exit_code) << report.output;
  const std::string text = c_.read("report.txt");
  const std::string size21 = std::to_string(c_.read("area/CHALK21.ARC").size());
  const std::string size22 = std::to_string(c_.read("area/CHALK22.ARC").size());
  // The names report, then the source (the damaged copy, whose members the
  // intact one holds) and its match.
  EXPECT_NE(std::string::npos, text.find("  CHALK21.ARC  |     " + size21 +
                                         " | 01/02/1994 03:04:00 |   3 [ADDR:0000000]\n"))
      << text;
  EXPECT_NE(std::string::npos, text.find("  CHALK22.ARC  |     " + size22 +
                                         " | 01/02/1994 03:04:00 |   2 [DAMAGED] [ADDR:0000052]\n"))
      << text;
  EXPECT_NE(std::string::npos, text.find("  Source : CHALK22.ARC  |     " + size22 +
                                         " | 01/02/1994 03:04:00 |   2                    "
                                         "[DAMAGED] [ADDR:0000052]\n"))
      << text;
  EXPECT_NE(std::string::npos, text.find("  Matches: CHALK21.ARC  |     " + size21 +
                                         " | 01/02/1994 03:04:00 |   3 | Included Within  "
                                         "[ADDR:0000000]\n"))
      << text;

  // PURGE reads a marked line with the tag as any other.
  std::string marked = text;
  size_t at = marked.find("  Source : CHALK22.ARC");
  ASSERT_NE(std::string::npos, at);
  marked[at] = '-';
  c_.write("report.txt", marked);
  RunResult purge = c_.run({"purge", "database", "main", "/Input=report.txt"});
  EXPECT_EQ(0, purge.exit_code) << purge.output;
  EXPECT_FALSE(c_.dir().exists("area/CHALK22.ARC")) << purge.output;
  EXPECT_EQ("CHALK21.ARC  Intact\n", c_.read("area/FILES.BBS"));
}

TEST_F(DamagedArchiveTest, ReindexingAnIntactFileClearsTheMark) {
  ASSERT_EQ(0, c_.run({"build", "database", "main", "/Quiet"}).exit_code);
  c_.write("area/CHALK22.ARC", arc_archive(members_) + std::string(1, '\x1a'));
  c_.touch("area/CHALK22.ARC", "199501020304.00");
  ASSERT_EQ(0, c_.run({"update", "database", "main", "/Quiet"}).exit_code);
  RunResult display = c_.run({"display", "database", "main"});
  EXPECT_EQ(std::string::npos, display.output.find("[DAMAGED]")) << display.output;
}

}  // namespace
}  // namespace dupsift::testing
