// BUILD, ANALYZE with all three includes, a report marked as the operator
// would, PURGE, and what the collection, the database and DISPLAY show
// afterwards; the real binary throughout.
#include <gtest/gtest.h>

#include "support/collection.h"
#include "util/text.h"

namespace dupsift::testing {
namespace {

class PurgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c_.write_config({"area1", "area2"});
    add("area1/DOOM12.ZIP", "DOOM.EXE", "199401010000");
    add("area1/DOOM13.ZIP", "DOOM.EXE", "199406010000");
    add("area1/QUAKE1.ZIP", "QUAKE.EXE", "199601010000");
    add("area1/SOLO.ZIP", "SOLO.EXE", "199601010000");
    add("area2/DOOM14.ZIP", "DOOM.EXE", "199501010000");
    add("area2/QUAKE2.ZIP", "QUAKE.EXE", "199701010000");
    c_.write("area1/FILES.BBS", kArea1List);
    c_.write("area2/FILES.BBS", kArea2List);
    ASSERT_EQ(0, c_.run({"build", "database", "main", "/Quiet"}).exit_code);
  }

  // An archive whose cat listing names one member.
  void add(const std::string& path, const std::string& member, const std::string& stamp) {
    c_.write(path, listing_line(1000, "12-31-93", "13:45", member) + "\n" +
                       listing_line(20, "12-31-93", "13:45", "README.TXT") + "\n");
    c_.touch(path, stamp + ".00");
  }
  int64_t size_of(const std::string& path) const {
    return static_cast<int64_t>(c_.read(path).size());
  }

  // Where the unmarked report line that names `name` starts.
  static size_t line_of(const std::string& report, const std::string& name) {
    size_t at = report.find("  " + name + " ");
    EXPECT_NE(std::string::npos, at) << name;
    return at;
  }

  std::string opening(const std::string& verb, int archives) const {
    return banner() + verb + " existing Database '" + c_.root() + "/db/MAIN'\n" +
           str_printf("Loaded %d archive definitions from Database 'MAIN'\n", archives) +
           "Loading Contents Database 'MAIN' into memory.  Please wait.\n";
  }

  static constexpr char kArea1List[] =
      "-- Games for DOS --\r\n"
      "DOOM12.ZIP  Doom v1.2 shareware\r\n"
      "            episode one: Knee-Deep in the Dead\r\n"
      "\r\n"
      "DOOM13.ZIP  Doom v1.3\r\n"
      "QUAKE1.ZIP  Quake one\r\n"
      "SOLO.ZIP    Alone\r\n";
  static constexpr char kArea2List[] =
      "doom14.zip  Doom v1.4 beta\n"
      "QUAKE2.ZIP  Quake two\n"
      "  | more quake text\n";

  Collection c_;
};

TEST_F(PurgeTest, MarkedReportIsCarriedOutOnceAndTheArchivesAreGone) {
  RunResult display_before = c_.run({"display", "database", "main"});
  ASSERT_EQ(0, c_.run({"analyze", "database", "main", "/Output=report.txt",
                       "/Include=(paths,descriptions,addresses)", "/Quiet"})
                   .exit_code);
  std::string report = c_.read("report.txt");
  ASSERT_NE(std::string::npos, report.find("[DESC: Doom v1.4 beta]"));

  // The operator deletes DOOM12 and DOOM14 and gives QUAKE1 a new text.
  const size_t doom12 = line_of(report, "DOOM12.ZIP");
  const size_t doom14 = line_of(report, "DOOM14.ZIP");
  const size_t quake1 = line_of(report, "QUAKE1.ZIP");
  std::string marked = report;
  marked[doom12] = '-';
  marked[doom14] = '-';
  marked[quake1] = '+';
  size_t old_text = marked.find("[DESC: Quake one]", quake1);
  marked.replace(old_text, 17, "[DESC: Quake I, registered]");
  c_.write("report.txt", marked);
  std::string database_before = c_.database_bytes();
  DatabaseFiles records_before = c_.database();

  RunResult r = c_.run({"purge", "database", "main", "/Input=report.txt"});
  const long freed =
      static_cast<long>(records_before.archives[0].size + records_before.archives[4].size);
  // Groups list the newest archive first: DOOM14, DOOM13, DOOM12, then
  // QUAKE2, QUAKE1.
  EXPECT_EQ(
      opening("Purging", 6) + "Deleting file " + c_.root() +
          "/area2/DOOM14.ZIP from database and file area\n"
          "Deleting file " +
          c_.root() +
          "/area1/DOOM12.ZIP from database and file area\n"
          "Changing description for file 'QUAKE1.ZIP'\n" +
          str_printf("Total bytes purged from file collection: %ld\n"
                     "Marks read: 3, carried out: 3, already gone: 0, refused: 0, failed: 0; bytes freed: %ld\n",
                     freed, freed),
      r.output);
  EXPECT_EQ(0, r.exit_code);

  // The report: the three marks became "*", nothing else changed.
  std::string expected_report = marked;
  for (size_t at : {doom12, doom14, quake1}) expected_report[at] = '*';
  EXPECT_EQ(expected_report, c_.read("report.txt"));

  // The files and the lists: comment and continuation lines stay, CR LF
  // stays, the lower-case entry was found.
  EXPECT_FALSE(c_.dir().exists("area1/DOOM12.ZIP"));
  EXPECT_FALSE(c_.dir().exists("area2/DOOM14.ZIP"));
  for (const char* kept :
       {"area1/DOOM13.ZIP", "area1/QUAKE1.ZIP", "area1/SOLO.ZIP", "area2/QUAKE2.ZIP"}) {
    EXPECT_TRUE(c_.dir().exists(kept)) << kept;
  }
  EXPECT_EQ(
      "-- Games for DOS --\r\n"
      "\r\n"
      "DOOM13.ZIP  Doom v1.3\r\n"
      "QUAKE1.ZIP  Quake I, registered\r\n"
      "SOLO.ZIP    Alone\r\n",
      c_.read("area1/FILES.BBS"));
  // The backup holds the list as it was before the run.
  EXPECT_EQ(kArea1List, c_.read("area1/FILES.bak"));
  EXPECT_EQ(
      "QUAKE2.ZIP  Quake two\n"
      "  | more quake text\n",
      c_.read("area2/FILES.BBS"));
  EXPECT_EQ(kArea2List, c_.read("area2/FILES.bak"));
  EXPECT_FALSE(c_.dir().exists("area1/FILES.BBS.new"));
  EXPECT_FALSE(c_.dir().exists("area2/FILES.BBS.new"));

  // The records: the two deleted ones are flagged, nothing else changed.
  DatabaseFiles records = c_.database();
  DatabaseFiles expected_records = records_before;
  ASSERT_EQ("DOOM12.ZIP", expected_records.archives[0].name_text());
  ASSERT_EQ("DOOM14.ZIP", expected_records.archives[4].name_text());
  expected_records.archives[0].flags = kArchiveDeleted;
  expected_records.archives[4].flags = kArchiveDeleted;
  EXPECT_EQ(expected_records.archives, records.archives);
  EXPECT_EQ(expected_records.directories, records.directories);
  EXPECT_EQ(expected_records.contents, records.contents);

  // A second run finds only stars: nothing more happens.
  std::string collection_after = c_.database_bytes() + c_.read("area1/FILES.BBS") +
                                 c_.read("area1/FILES.bak") + c_.read("area2/FILES.BBS") +
                                 c_.read("area2/FILES.bak");
  r = c_.run({"purge", "database", "main", "/Input=report.txt"});
  EXPECT_EQ(opening("Purging", 4) +
                "Marks read: 0, carried out: 0, already gone: 0, refused: 0, failed: 0; bytes freed: 0\n",
            r.output);
  EXPECT_EQ(0, r.exit_code);
  EXPECT_EQ(expected_report, c_.read("report.txt"));
  EXPECT_EQ(collection_after, c_.database_bytes() + c_.read("area1/FILES.BBS") +
                                  c_.read("area1/FILES.bak") + c_.read("area2/FILES.BBS") +
                                  c_.read("area2/FILES.bak"));

  // DISPLAY shows what it showed before, without the two archives.
  std::string expected_display = display_before.output;
  for (const char* name : {"DOOM12.ZIP", "DOOM14.ZIP"}) {
    size_t begin = expected_display.find("\nArchive: " + std::string(name));
    ASSERT_NE(std::string::npos, begin) << name;
    size_t end = expected_display.find("\nArchive: ", begin + 1);
    expected_display.erase(begin, end == std::string::npos ? end : end - begin);
  }
  RunResult display_after = c_.run({"display", "database", "main"});
  EXPECT_EQ(expected_display, display_after.output);
  EXPECT_EQ(opening("Displaying", 4), display_after.errors);
  EXPECT_EQ(std::string::npos, display_after.output.find("DOOM12"));
  EXPECT_EQ(std::string::npos, display_after.output.find("DOOM14"));
}

}  // namespace
}  // namespace dupsift::testing
