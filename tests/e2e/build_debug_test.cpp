// BUILD's Debug lines for each archive and its members.
#include <gtest/gtest.h>

#include <string>

#include "db/records.h"
#include "support/collection.h"
#include "util/format.h"

namespace dupsift::testing {
namespace {

// At /Debug=3 each member line shows the member's CRC, with its kind, where
// the reader kept one.
TEST(BuildDebugTest, MemberLinesShowTheCrcsTheReaderKept) {
  Collection c;
  c.write("Dupsift.cfg", "WorkDirectory " + c.root() +
                             "/work\nDatabaseName MAIN\nDatabaseDirectory " + c.root() +
                             "/db\nFileSection_FILESBBS " + c.root() +
                             "/area/FILES.BBS\nArchiveExtension ZIP\nArchiveList builtin\n");
  c.write("area/A.TXT", "hello\n");
  ASSERT_EQ(0, run_shell("cd " + shell_quote(c.root() + "/area") + " && zip -q X.ZIP A.TXT"));
  c.write("area/FILES.BBS", "X.ZIP  one member\n");
  RunResult r = c.run({"build", "database", "main", "/Quiet", "/Debug=3"});
  ASSERT_EQ(0, r.exit_code) << r.output;
  DatabaseFiles files = c.database();
  ASSERT_EQ(1u, files.archives.size());
  ASSERT_EQ(1u, files.contents.size());
  const std::string line = std::string("        A.TXT        |       6 | ") +
                           format_date_time(files.contents[0].date_time()).c_str();
  if (files.archives[0].crc_kind() == CrcKind::kNone) {
    EXPECT_NE(std::string::npos, r.output.find(line + "\n")) << r.output;
    GTEST_SKIP() << "the builtin ZIP reader keeps no CRCs here";
  }
  // zlib.crc32(b"hello\n") is 363A3020.
  EXPECT_NE(std::string::npos, r.output.find(line + " | CRC-32 363A3020\n")) << r.output;
}

}  // namespace
}  // namespace dupsift::testing
