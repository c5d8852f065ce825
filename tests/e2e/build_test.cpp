// BUILD DATABASE end to end: the real binary, a collection in a temporary
// directory, and the records it leaves in the three database files.
#include <gtest/gtest.h>

#include <regex>

#include "support/collection.h"
#include "util/text.h"

namespace dupsift::testing {
namespace {

// The work file is named after the process id; messages show it as PID.
std::string without_pid(const std::string& text) {
  // The captured separator is put back by $1, so "/work/4711.tmp" becomes "/work/PID.tmp". Digits
  // count only when they make up the whole base name, which leaves a file such as "A12.tmp" as it
  // is.
  return std::regex_replace(text, std::regex("([\\\\/])[0-9]+\\.tmp"), "$1PID.tmp");
}

// Fixture in which archives are plain text files: ZIP entries are listed with cat, so a test
// writes an archive's listing straight into the archive file. ARJ entries go to a script that
// always fails.
class BuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = c_.root();
    // An archiver that fails whatever it is given.
    c_.write("bin/failarc", "#!/bin/sh\necho '     100  12-31-94  13:45  A.TXT'\nexit 2\n");
    // The script prints a well-formed member line before it exits with 2, so a test can tell
    // whether the exit status alone keeps the archive out.
    run_shell("chmod +x " + shell_quote(root_ + "/bin/failarc"));
  }

  // Adds the ARJ archiver to the configuration for the given sections. It shares the cat listing
  // format, so failarc's line would be read as a member if its exit status were ignored.
  void write_config(const std::vector<std::string>& sections) {
    // One archiver at a time: the messages name the one work file.
    c_.write_config(sections,
                    std::string("ListJobs 1\nArchiveExtension ARJ\nArchiveList \"failarc %a\"\n"
                                "ArchiveListFormat \"") +
                        kCatFormat + "\"\n");
  }
  void touch(const std::string& relative, const std::string& stamp) { c_.touch(relative, stamp); }
  RunResult run(const std::vector<std::string>& args) { return c_.run(args); }

  Collection c_;
  // Refers into c_, so it has to stay declared after it: members are initialized in declaration
  // order.
  TempDir& dir_ = c_.dir();
  std::string root_;
};

// Walks one list through each outcome an entry can have here: added, missing, without members,
// archiver failed, and listed twice. The positions checked further down depend on the order and
// number of entries, so a change to the list moves them.
TEST_F(BuildTest, IndexesEveryListedArchiveInFileOrder) {
  write_config({"area1", "area2"});
  // Six entries count as archives: FOO twice, bar, EMPTY, GONE and BAD. FAKE.ZIP stands in a
  // continuation line and must not be taken for an entry, and the separator and blank lines are
  // passed over. One line ends in CR LF and the last has no line end at all.
  dir_.write_file("area1/FILES.BBS",
                  "FOO.ZIP      The foo package\n"
                  "  continued description FAKE.ZIP\n"
                  "-- Separator ---\n"
                  "\n"
                  "README.TXT   Not an archive\n"
                  "bar.zip      Lower-case entry\r\n"
                  "EMPTY.ZIP    No valid members\n"
                  "GONE.ZIP     Not on disk\n"
                  "BAD.ARJ      The archiver fails\n"
                  "FOO.ZIP      Listed twice");
  // Just the two lines with a size, date, time and name give members; heading, dashes and total do
  // not fit the format. The CR after README.TXT must not end up in the name, and DOCS\FOO.EXE is
  // expected as FOO.EXE.
  dir_.write_file("area1/FOO.ZIP",
                  "Archive listing\n"
                  "  Length  Date      Time   Name\n"
                  "     100  12-31-94  13:45  README.TXT\r\n"
                  "    2000  01-05-05  12:07  DOCS\\FOO.EXE\n"
                  "--------\n"
                  "    2100                   2 files\n");
  // Listed as bar.zip, on disk as Bar.Zip and recorded as BAR.ZIP. Its year 61 must become 1961,
  // while 05 in FOO.ZIP becomes 2005.
  dir_.write_file("area1/Bar.Zip", "       7  06-15-61  23:59  BAR.DAT\n");
  dir_.write_file("area1/EMPTY.ZIP", "nothing that looks like a member\n");
  dir_.write_file("area1/BAD.ARJ", "x");
  // The file exists, so it is its extension and not its absence that keeps it out of the count of
  // archives.
  dir_.write_file("area1/README.TXT", "x");
  // The odd second is deliberate: 31 is recorded as 30, while the even 58 of Bar.Zip is kept.
  touch("area1/FOO.ZIP", "199401021345.31");
  touch("area1/Bar.Zip", "200312312359.58");

  RunResult r = run({"build", "database", "main"});
  std::string area1 = root_ + "/area1";
  // The counts add up: 6 listed are 3 added (FOO, BAR, FOO again) and 3 not added (EMPTY, GONE,
  // BAD). The members stored are 2 + 1 + 2 = 5. The list of area2 was never written, hence the
  // message that skips it.
  EXPECT_EQ(banner() + "Building new Database '" + root_ +
                "/db/MAIN'\n"
                "Adding file section '" +
                area1 +
                "' to database\n"
                "No valid files found in archive '" +
                area1 +
                "/EMPTY.ZIP'.  Archive is either "
                "corrupt, or internal files have invalid dates.\n"
                "File '" +
                area1 +
                "/GONE.ZIP' does not exist or is not accessible\n"
                "Error executing 'failarc " +
                area1 +
                "/BAD.ARJ'.  Exit status = 2\n"
                "Archive '" +
                area1 +
                "/BAD.ARJ' may be corrupted\n"
                "Adding file section '" +
                root_ +
                "/area2' to database\n"
                "Could not open FILES.BBS file '" +
                root_ +
                "/area2/FILES.BBS' -- skipping.\n"
                "Archives listed: 6, added: 3, re-indexed: 0, removed: 0, members stored: 5\n"
                "Archives not added: 3 (file missing: 1, not in a format Dupsift reads: 0, may "
                "be corrupted: 0, archiver failed: 1, no valid members: 1, name too long: 0)\n",
            without_pid(r.output));
  // A section whose list cannot be read is not done: the run says so.
  EXPECT_EQ(2, r.exit_code);

  DatabaseFiles files = c_.database();
  // The section whose list could not be opened still has its directory record.
  ASSERT_EQ(2u, files.directories.size());
  EXPECT_EQ(area1, files.directories[0].directory_text());
  EXPECT_EQ(area1 + "/FILES.BBS", files.directories[0].filesbbs_path_text());
  EXPECT_EQ(0, files.directories[0].record_position);
  // Positions are byte offsets in the file that holds the record; the second directory record
  // starts after one of 164 bytes.
  EXPECT_EQ(164, files.directories[1].record_position);

  ASSERT_EQ(3u, files.archives.size());
  const ArchiveRecord& foo = files.archives[0];
  EXPECT_EQ("FOO.ZIP", foo.name_text());
  EXPECT_EQ(static_cast<int32_t>(dir_.read_file("area1/FOO.ZIP").size()), foo.size);
  EXPECT_EQ((std::vector<int>{1994, 1, 2, 13, 45, 30}),
            (std::vector<int>{foo.year, foo.month, foo.day, foo.hour, foo.minute, foo.second}));
  EXPECT_EQ(2, foo.member_count);
  EXPECT_EQ(0, foo.directory_position);
  EXPECT_EQ(0, foo.contents_position);
  EXPECT_EQ(0, foo.record_position);
  EXPECT_EQ(0, foo.flags);
  const ArchiveRecord& bar = files.archives[1];
  EXPECT_EQ("BAR.ZIP", bar.name_text());
  EXPECT_EQ(1, bar.member_count);
  // A member record takes 41 bytes. FOO's two members fill 0 to 81, so BAR's begin at 82, and
  // after its single member the second FOO's begin at 3 * 41 = 123.
  EXPECT_EQ(82, bar.contents_position);
  // Archive records are 52 bytes long, which puts the three at 0, 52 and 104.
  EXPECT_EQ(52, bar.record_position);
  EXPECT_EQ(58, bar.second);
  // A name listed twice is stored twice, each time with its own members.
  EXPECT_EQ("FOO.ZIP", files.archives[2].name_text());
  EXPECT_EQ(123, files.archives[2].contents_position);
  EXPECT_EQ(104, files.archives[2].record_position);

  ASSERT_EQ(5u, files.contents.size());
  struct Expected {
    const char* name;
    int size, year, month, day, hour, minute;
  } expected[] = {{"README.TXT", 100, 1994, 12, 31, 13, 45},
                  {"FOO.EXE", 2000, 2005, 1, 5, 12, 7},
                  {"BAR.DAT", 7, 1961, 6, 15, 23, 59}};
  // Covers the members of FOO and BAR; the other two records belong to the second listing of FOO.
  // Seconds are expected as 0 because the listing gives hours and minutes only.
  for (size_t i = 0; i < 3; ++i) {
    const ContentsRecord& m = files.contents[i];
    EXPECT_EQ(expected[i].name, m.name_text());
    EXPECT_EQ((std::vector<int>{expected[i].size, expected[i].year, expected[i].month,
                                expected[i].day, expected[i].hour, expected[i].minute, 0}),
              (std::vector<int>{m.size, m.year, m.month, m.day, m.hour, m.minute, m.second}));
  }
  // The failed listing's work file was reused and deleted by the next one.
  EXPECT_EQ(0, run_shell("test $(ls " + shell_quote(root_ + "/work") + " | grep -c tmp) = 0"));
}

TEST_F(BuildTest, QuietLeavesOnlyErrorsAndDebugShowsArchivesAndMembers) {
  write_config({"area1"});
  dir_.write_file("area1/FILES.BBS", "FOO.ZIP  x\nGONE.ZIP  y\n");
  dir_.write_file("area1/FOO.ZIP", "     100  12-31-94  13:45  README.TXT\n");
  touch("area1/FOO.ZIP", "199401021345.31");

  // A missing archive is still reported under /Quiet, yet it does not change the exit code, unlike
  // a list that cannot be read.
  RunResult r = run({"build", "database", "main", "/Quiet"});
  EXPECT_EQ(banner() + "File '" + root_ + "/area1/GONE.ZIP' does not exist or is not accessible\n",
            r.output);
  EXPECT_EQ(0, r.exit_code);

  r = run({"build", "database", "main", "/Quiet", "/Debug=3"});
  // Drops the banner and whatever else precedes the first debug line. If "Expanding" is not in the
  // output, substr throws std::out_of_range and the test fails there.
  std::string output = r.output.substr(r.output.find("Expanding"));
  // The 38 is the size of FOO.ZIP itself, its one listing line with the newline; the 100 below it
  // is the member's size taken from that line.
  EXPECT_EQ(
      "Expanding archive command 'cat %a'\n\n"
      "Archive=FOO.ZIP      |      38 | 01/02/1994 13:45:30, do:       0 co:       0\n"
      "        README.TXT   |     100 | 12/31/1994 13:45:00\n"
      "File '" +
          root_ + "/area1/GONE.ZIP' does not exist or is not accessible\n",
      output);
}

TEST_F(BuildTest, RebuildOverwritesAndEmptiesTheDatabase) {
  write_config({"area1"});
  dir_.write_file("area1/FILES.BBS", "FOO.ZIP  x\n");
  dir_.write_file("area1/FOO.ZIP", "     100  12-31-94  13:45  README.TXT\n");
  ASSERT_EQ(0, run({"build", "database", "main"}).exit_code);
  // With no entry left in the list, the rebuild must drop the earlier archive and member records
  // and keep just the section's directory record.
  dir_.write_file("area1/FILES.BBS", "\n");
  // Command words and database name are given in another case on purpose; they must reach the same
  // MAIN database.
  RunResult r = run({"BUILD", "DATABASE", "Main", "/Quiet"});
  EXPECT_EQ(banner(), r.output);
  DatabaseFiles files = c_.database();
  EXPECT_EQ(1u, files.directories.size());
  EXPECT_TRUE(files.archives.empty());
  EXPECT_TRUE(files.contents.empty());

  r = run({"BUILD", "DATABASE", "Main"});
  EXPECT_EQ(banner() + "Overwriting existing Database '" + root_ +
                "/db/MAIN'\n"
                "Adding file section '" +
                root_ + "/area1' to database\n" + summary_lines({}),
            r.output);
}

// Archives made with the real zip and listed by the real unzip.
TEST_F(BuildTest, RealZipArchivesListedByUnzip) {
  // Writes the whole configuration itself, because ZIP must be listed by unzip here and not by
  // cat. The format follows the columns of unzip -l, where the year has four digits: 19 stands in
  // the format and yy takes the 94.
  dir_.write_file("Dupsift.cfg",
                  "WorkDirectory " + root_ +
                      "/work\n"
                      "DatabaseName MAIN\nDatabaseDirectory " +
                      root_ +
                      "/db\n"
                      "FileSection_FILESBBS " +
                      root_ +
                      "/area1/FILES.BBS\n"
                      "ArchiveExtension ZIP\nArchiveList \"unzip -l %a\"\n"
                      "ArchiveListFormat \"zzzzzzzzz  19yy-mm-dd hh:ii   ffffffffffffffffffff\"\n");
  dir_.write_file("src/README.TXT", "hello\n");
  dir_.write_file("src/DOCS/MANUAL.DOC", std::string(5000, 'x'));
  // The second name holds a command substitution, a semicolon and a quote. It must reach the
  // archiver as one literal argument, or unzip would not find the file and its members would be
  // missing.
  dir_.write_file("area1/FILES.BBS", "TEST.ZIP  A real archive\nA$(X);B'C.ZIP  Hostile name\n");
  // ZIP stores local time, so touch and zip both run in UTC to get 15:30 on any machine. The -X
  // option leaves out extra file attributes such as Unix times, which unzip would convert to the
  // local zone. Changing directory first keeps the member names relative.
  ASSERT_EQ(0, run_shell("cd " + shell_quote(root_ + "/src") +
                         " && TZ=UTC touch -t 199412311530.42 README.TXT DOCS/MANUAL.DOC"
                         " && TZ=UTC zip -X -q ../area1/TEST.ZIP README.TXT DOCS/MANUAL.DOC"
                         " && cp ../area1/TEST.ZIP '../area1/A$(X);B'\\''C.ZIP'"));
  RunResult r = run({"build", "database", "main", "/Quiet"});
  EXPECT_EQ(banner(), r.output);
  DatabaseFiles files = c_.database();
  ASSERT_EQ(2u, files.archives.size());
  EXPECT_EQ("A$(X);B'C.ZIP", files.archives[1].name_text());
  // The second archive is a copy of the first, so the two members appear twice.
  ASSERT_EQ(4u, files.contents.size());
  EXPECT_EQ("README.TXT", files.contents[0].name_text());
  EXPECT_EQ(6, files.contents[0].size);
  // The path is kept with its forward slash, whereas the backslash path in the cat listing was cut
  // to its last part.
  EXPECT_EQ("DOCS/MANUAL.DOC", files.contents[1].name_text());
  EXPECT_EQ(5000, files.contents[1].size);
  // The files were touched at 42 seconds, but unzip -l prints none, so 0 is recorded.
  for (const ContentsRecord& m : files.contents) {
    EXPECT_EQ((std::vector<int>{1994, 12, 31, 15, 30, 0}),
              (std::vector<int>{m.year, m.month, m.day, m.hour, m.minute, m.second}));
  }
  EXPECT_FALSE(dir_.exists("area1/X"));
}

// Messages show a path as the file system knows it, joined with slashes and
// in its case on disk, so that it can be pasted into a shell; the records
// keep the names as configured and listed.
TEST(MessagePathsTest, ArePathsAsTheFileSystemKnowsThem) {
  Collection c;
  // Configured in capitals while the directory on disk is files/utils, so the two spellings can be
  // told apart in messages and records.
  c.write_config({"FILES/UTILS"});
  c.write("files/utils/FILES.BBS",
          "EDITOR.ZIP  The editor\nTOOLS.ZIP  The tools\nGONE.ZIP  Gone\n");
  c.write("files/utils/Editor.Zip", "no listing line\n");
  c.write("files/utils/Tools.Zip", listing_line(100, "12-31-94", "13:45", "README.TXT") + "\n");
  RunResult r = c.run({"build", "database", "main"});
  const std::string area = c.root() + "/files/utils";
  // Editor.Zip appears as on disk although the list says EDITOR.ZIP. GONE.ZIP has no file to take
  // a spelling from and keeps the listed one.
  EXPECT_EQ(banner() + "Building new Database '" + c.root() + "/db/MAIN'\n" +
                "Adding file section '" + area + "' to database\n" +
                "No valid files found in archive '" + area +
                "/Editor.Zip'.  Archive is either corrupt, or internal files have invalid "
                "dates.\n"
                "File '" +
                area +
                "/GONE.ZIP' does not exist or is not accessible\n"
                "Archives listed: 3, added: 1, re-indexed: 0, removed: 0, members stored: 1\n"
                "Archives not added: 2 (file missing: 1, not in a format Dupsift reads: 0, may "
                "be corrupted: 0, archiver failed: 0, no valid members: 1, name too long: 0)\n",
            r.output);
  EXPECT_EQ(0, r.exit_code);
  // The path from the message is handed to a shell, which finds the file only if directory and
  // name have their case on disk.
  EXPECT_EQ(0, run_shell("test -f " + shell_quote(area + "/Editor.Zip")));
  DatabaseFiles files = c.database();
  ASSERT_EQ(1u, files.directories.size());
  // The records go the other way: the directory as configured, and below it TOOLS.ZIP as listed,
  // not Tools.Zip.
  EXPECT_EQ(c.root() + "/FILES/UTILS", files.directories[0].directory_text());
  ASSERT_EQ(1u, files.archives.size());
  EXPECT_EQ("TOOLS.ZIP", files.archives[0].name_text());
}

}  // namespace
}  // namespace dupsift::testing
