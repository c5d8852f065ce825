// A section of Commodore archives read with the example configuration's
// builtin definitions, end to end: the same two files as a C64 ARC, an SDA,
// a Lynx and an Arkive archive are all indexed with the same members, and
// the contents report finds them to be copies of each other. A DOS ARC
// named .ARK beside them is read as the ARC it is.
#include "support/commodore_archives.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/collection.h"
#include "support/example_config.h"
#include "support/stored_archives.h"

namespace dupsift::testing {
namespace {

TEST(CommodoreArchivesTest, EveryFormOfTheSameFilesIsIndexedAndFoundAsCopies) {
  Collection c;
  std::string definitions;
  for (const char* extension : {"ARC", "SDA", "LNX", "ARK"}) {
    std::string definition = example_definition(extension, nullptr);
    ASSERT_NE(std::string::npos, definition.find("ArchiveList builtin")) << extension;
    definitions += definition;
  }
  c.write_config({"c64"}, definitions);
  // GAME of 5000 bytes (20 blocks, the last ending at 175) and GAME.DOC of
  // 1200 (5 blocks, the last ending at 185).
  const std::string arc = c64_arc({{"GAME", 5000, 'P', 0, std::string(4990, 'g')},
                                   {"GAME.DOC", 1200, 'S', 0, std::string(1190, 'd')}});
  c.write("c64/GAME.ARC", arc);
  c.write("c64/GAMESDA.SDA", sda_loader(13, '2', 7 * 254) + arc);
  c.write("c64/GAMELYNX.LNX", lynx({{"GAME", " 20 \rP\r 175 \r"}, {"GAME.DOC", " 5 \rS\r 185 \r"}},
                                   std::string(25 * 254, 'x'), lynx_loader()));
  c.write("c64/GAMEARK.ARK",
          arkive({arkive_entry(0x82, 175, "GAME", 20), arkive_entry(0x81, 185, "GAME.DOC", 5)},
                 25 * 254));
  c.write("c64/DOSARC.ARK", arc_archive({{"README.TXT", "hello\n", {1994, 1, 2, 3, 4, 6}}}));
  c.write("c64/FILES.BBS",
          "GAME.ARC     C64 game\r\nGAMESDA.SDA  The same, self-dissolving\r\n"
          "GAMELYNX.LNX The same in Lynx\r\nGAMEARK.ARK  The same in Arkive\r\n"
          "DOSARC.ARK   A DOS ARC\r\n");
  for (const char* name :
       {"GAME.ARC", "GAMESDA.SDA", "GAMELYNX.LNX", "GAMEARK.ARK", "DOSARC.ARK"}) {
    c.touch(std::string("c64/") + name, "199401020304.00");
  }

  RunResult build = c.run({"build", "database", "main"});
  ASSERT_EQ(0, build.exit_code) << build.output;
  EXPECT_NE(std::string::npos, build.output.find("Archives listed: 5, added: 5")) << build.output;
  const std::string members = ": GAME 5000 0000-00-00 00:00:00, GAME.DOC 1200 0000-00-00 00:00:00";
  std::vector<std::string> summary = c.summary();
  ASSERT_EQ(5u, summary.size());
  int copies = 0;
  for (const std::string& line : summary) {
    if (line.find("GAME") != std::string::npos) {
      ++copies;
      EXPECT_NE(std::string::npos, line.find(members)) << line;
    } else {
      EXPECT_NE(std::string::npos, line.find("DOSARC.ARK")) << line;
      EXPECT_NE(std::string::npos, line.find(": README.TXT 6 1994-01-02 03:04:06")) << line;
    }
  }
  EXPECT_EQ(4, copies);

  RunResult report =
      c.run({"analyze", "database", "main", "/Report=DUPCONTENTS", "/Output=report.txt"});
  ASSERT_EQ(0, report.exit_code) << report.output;
  const std::string text = c.read("report.txt");
  EXPECT_NE(std::string::npos,
            text.find("  Source : GAME.ARC     |    6350 | 01/02/1994 03:04:00 |   2      "
                      "             \n"
                      "  Matches: GAMESDA.SDA  |    8128 | 01/02/1994 03:04:00 |   2 | Perfect "
                      "Match   \n"
                      "           GAMELYNX.LNX |    6604 | 01/02/1994 03:04:00 |   2 | Perfect "
                      "Match   \n"
                      "           GAMEARK.ARK  |    6604 | 01/02/1994 03:04:00 |   2 | Perfect "
                      "Match   \n"))
      << text;
  EXPECT_EQ(std::string::npos, text.find("DOSARC.ARK")) << text;
}

}  // namespace
}  // namespace dupsift::testing
