// A damaged database is reported with the advice to build it again, and the
// action ends with its exit code; nothing is read outside the files.
#include <gtest/gtest.h>

#include "support/collection.h"
#include "util/text.h"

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
           "/db/MAIN'\n"
           "Loaded 2 archive definitions from Database 'MAIN'\n"
           "Loading Contents Database 'MAIN' into memory.  Please wait.\n";
  }
  std::string damaged(const std::string& archive) const {
    return "Could not read contents database '" + c_.root() + "/db/main.con' for archive '" +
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
    // ANALYZE and DISPLAY keep standard output for their data.
    const bool data = a.args[0] == "analyze" || a.args[0] == "display";
    EXPECT_EQ(opening(a.verb) + damaged("B.ZIP"), data ? r.errors : r.output) << a.verb;
    if (data) {
      EXPECT_EQ("", r.output) << a.verb;
    }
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
    EXPECT_EQ(opening("Displaying") + damaged("B.ZIP"), r.errors) << c.what;
    EXPECT_EQ("", r.output) << c.what;
    EXPECT_EQ(4, r.exit_code) << c.what;
  }
}

// A database built from a real collection and then damaged on disk: every
// action reports what it meets and ends with its code, and a later UPDATE
// or BUILD leaves a database that reads whole.
class DamagedBuiltDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c_.write_config({"area1", "area2"});
    for (const char* path : {"area1/A.ZIP", "area1/B.ZIP", "area2/C.ZIP"}) {
      c_.write(path, listing_line(10, "12-31-94", "13:45", "X.TXT") + "\n");
      c_.touch(path, "199502030405.06");
    }
    c_.write("area1/FILES.BBS", "A.ZIP  first\nB.ZIP  second\n");
    c_.write("area2/FILES.BBS", "C.ZIP  third\n");
    ASSERT_EQ(0, c_.run({"build", "database", "main", "/Quiet"}).exit_code);
    clean_ = c_.database_bytes();
    for (const char* extension : {"dir", "arc", "con"}) {
      clean_files_.push_back(c_.read(std::string("db/main.") + extension));
    }
    summary_ = c_.summary();
  }

  // Puts back the clean database, then replaces one of its files.
  void damage(const std::string& extension, const std::string& bytes) {
    c_.write("db/main.dir", clean_files_[0]);
    c_.write("db/main.arc", clean_files_[1]);
    c_.write("db/main.con", clean_files_[2]);
    c_.write("db/main." + extension, bytes);
  }

  std::string db(const char* extension) const { return c_.root() + "/db/main." + extension; }
  // DISPLAY's lines for the three archives, each with its one member line.
  static std::string displayed(const std::string& member) {
    std::string lines;
    for (const char* name : {"A.ZIP", "B.ZIP", "C.ZIP"}) {
      lines += str_printf("\nArchive: %-12s |      33 | 02/03/1995 04:05:06\n", name) + member;
    }
    return lines;
  }
  std::string opening(const std::string& verb, int archives) const {
    return banner() + verb + " existing Database '" + c_.root() +
           "/db/MAIN'\n"
           "Loaded " +
           std::to_string(archives) +
           " archive definitions from Database 'MAIN'\n"
           "Loading Contents Database 'MAIN' into memory.  Please wait.\n";
  }
  // After any damage, a BUILD gives back the clean database (once the dates
  // that RESETDATES may have set on the archives are put back).
  void expect_build_repairs() {
    for (const char* path : {"area1/A.ZIP", "area1/B.ZIP", "area2/C.ZIP"}) {
      c_.touch(path, "199502030405.06");
    }
    EXPECT_EQ(0, c_.run({"build", "database", "main", "/Quiet"}).exit_code);
    EXPECT_EQ(clean_, c_.database_bytes());
  }

  Collection c_;
  std::string clean_;
  std::vector<std::string> clean_files_;  // .dir, .arc, .con
  std::vector<std::string> summary_;
};

TEST_F(DamagedBuiltDatabaseTest, APieceOfARecordAtTheEndIsNoRecordAndUpdatePutsBackWhatWasCut) {
  const std::string scan =
      "Checking for obsolete entries in database\n"
      "Updating file section '" +
      c_.root() +
      "/area1' to database\n"
      "Updating file section '" +
      c_.root() + "/area2' to database\n";
  struct Case {
    const char* file;
    size_t length;  // the file is cut to this many bytes
    std::string update;
  };
  const Case cases[] = {
      {"arc", 2 * 52 + 30,
       opening("Updating", 2) + scan + summary_lines({.listed = 3, .added = 1, .members = 1})},
      {"dir", 164 + 100,
       banner() + "Updating existing Database '" + c_.root() +
           "/db/MAIN'\n"
           "Loaded 3 archive definitions from Database 'MAIN'\n"
           "Adding newly configured section '" +
           c_.root() +
           "/area2'\n"
           "Loading Contents Database 'MAIN' into memory.  Please wait.\n" +
           scan + summary_lines({.listed = 3})},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.file);
    std::string file = std::string("db/main.") + k.file;
    c_.write(file, c_.read(file).substr(0, k.length));
    RunResult r = c_.run({"update", "database", "main"});
    EXPECT_EQ(k.update, r.output);
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ(summary_, c_.summary());
    // The record put back went over the piece: the file holds whole records.
    EXPECT_EQ(0u, c_.read(file).size() % (std::string(k.file) == "arc" ? 52 : 164));
    std::string bytes = c_.database_bytes();
    EXPECT_EQ(0, c_.run({"update", "database", "main", "/Quiet"}).exit_code);
    EXPECT_EQ(bytes, c_.database_bytes());
    expect_build_repairs();
  }
}

TEST_F(DamagedBuiltDatabaseTest, ADirectoryPositionThatNamesNoRecord) {
  DatabaseFiles files = c_.database();
  files.archives[1].directory_position = 999;  // B.ZIP
  write_database(c_.root() + "/db", "main", files);
  std::string damaged = c_.read("db/main.arc");
  const std::string member = "         X.TXT        |      10 | 12/31/1994 13:45:00\n";
  struct Case {
    const char* action;
    std::string output;
    int code;
  };
  const Case cases[] = {
      {"update", banner() + "Database out-of-sync.  Could not find directory entry for 'B.ZIP'\n",
       3},
      {"display", banner() + displayed(member), 0},
      {"resetdates", banner() + "Could not find directory entry for file 'B.ZIP'\n", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.action);
    damage("arc", damaged);
    RunResult r = c_.run({k.action, "database", "main", "/Quiet"});
    // DISPLAY's messages (here all before its listing) go to standard error.
    EXPECT_EQ(k.output, r.errors + r.output);
    EXPECT_EQ(k.code, r.exit_code);
  }
  expect_build_repairs();
}

// Files of nothing but zero bytes or 0xFF bytes, 1,000 of them.
TEST_F(DamagedBuiltDatabaseTest, FilesOfAllZeroAndAllOneBits) {
  const std::string unreadable = banner() + "Could not read record from archive database '" +
                                 db("arc") + "'.  Database may have to be re-built.\n";
  const std::string gone =
      "' is not accessible or no longer exists on disk.  Deleting from database.\n";
  const std::string zero_member = "                      |       0 | 00/00/0000 00:00:00\n";
  const std::string ff_member =
      str_printf("         %s |      -1 | -1/-1/-001 -1:-1:-1\n", std::string(20, '\xff').c_str());
  std::string invalid;
  for (const char* path : {"area1/A.ZIP", "area1/B.ZIP", "area2/C.ZIP"}) {
    invalid += "All dates within the archive '" + c_.root() + "/" + path + "' are invalid\n";
  }
  struct Case {
    const char* file;
    char fill;
    std::string update, display, resetdates;
    int update_code, display_code, resetdates_code;
  };
  const Case cases[] = {
      // Every record after the first claims the first one's place.
      {"arc", '\0', unreadable, unreadable, unreadable, 3, 4, 4},
      // Every record is marked deleted: the update indexes the archives anew.
      {"arc", '\xff', banner(), banner(), banner(), 0, 0, 0},
      // The stored sections have no directory and all claim position 0, so
      // area2's archive has no section; the configured ones are added anew.
      // An empty directory is the current one, so the paths are the names
      // alone (never at the root of the file system).
      {"dir", '\0',
       banner() + "File 'A.ZIP" + gone + "File 'B.ZIP" + gone +
           "Database out-of-sync.  Could not find directory entry for 'C.ZIP'\n",
       banner() + displayed("         X.TXT        |      10 | 12/31/1994 13:45:00\n"),
       banner() + "File 'A.ZIP' does not exist or is not accessible\n"
                  "File 'B.ZIP' does not exist or is not accessible\n"
                  "Could not find directory entry for file 'C.ZIP'\n",
       3, 0, 0},
      {"dir", '\xff',
       banner() + "Database out-of-sync.  Could not find directory entry for 'A.ZIP'\n",
       banner() + displayed("         X.TXT        |      10 | 12/31/1994 13:45:00\n"),
       banner() + "Could not find directory entry for file 'A.ZIP'\n"
                  "Could not find directory entry for file 'B.ZIP'\n"
                  "Could not find directory entry for file 'C.ZIP'\n",
       3, 0, 0},
      {"con", '\0', banner(), banner() + displayed(zero_member), banner() + invalid, 0, 0, 0},
      {"con", '\xff', banner(), banner() + displayed(ff_member), banner() + invalid, 0, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.file) + (k.fill == 0 ? " zero" : " 0xFF"));
    struct Run {
      const char* action;
      const std::string& output;
      int code;
    };
    for (const Run& run :
         {Run{"update", k.update, k.update_code}, Run{"display", k.display, k.display_code},
          Run{"resetdates", k.resetdates, k.resetdates_code}}) {
      SCOPED_TRACE(run.action);
      damage(k.file, std::string(1000, k.fill));
      RunResult r = c_.run({run.action, "database", "main", "/Quiet"});
      // DISPLAY's messages (here all before its listing) go to standard error.
      EXPECT_EQ(run.output, r.errors + r.output);
      EXPECT_EQ(run.code, r.exit_code);
    }
    // An update that succeeds leaves records that the next run reads whole:
    // each in its place, in a stored section, with its members in the file.
    damage(k.file, std::string(1000, k.fill));
    if (c_.run({"update", "database", "main", "/Quiet"}).exit_code == 0) {
      for (const std::string& line : c_.summary()) {
        EXPECT_EQ(0u, line.find(c_.root() + "/area")) << line;
        EXPECT_EQ(std::string::npos, line.find("members outside")) << line;
      }
    }
    expect_build_repairs();
  }
}

}  // namespace
}  // namespace dupsift::testing
