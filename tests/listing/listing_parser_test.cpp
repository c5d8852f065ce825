/*
 * Feeds archiver listings to the parser and compares the entries it cuts from them as text. The
 * tests build an ArchiverDefinition, whose tokens map fixed columns to fields, and send single
 * lines through parse or a whole work file through parse_all. Both render records with describe,
 * so a wrong field shows up in one string. Sample lines depend on exact columns, counted from 0:
 * one blank more or less changes what the fields receive.
 */
#include "listing/listing_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/definitions.h"
#include "config/settings.h"
#include "db/records.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "util/text.h"

namespace dupsift {
namespace {

// "zzzzzzzz  mm-dd-yy hh:iiX ffffffffffffffffffffffffffffff", compiled.
ArchiverDefinition twelve_hour_archiver() {
  ArchiverDefinition archiver;
  archiver.extension = "ZIP";
  // A token holds field number, start column and width, and the list need not follow column order.
  // Held against the template, 2 is the month at 10, 3 the day at 13, 11 the year at 16, 4 the
  // hour at 19, 6 the minute at 22, 8 the A or P marker at 24, 9 the size at 0 and 10 the name at
  // 26.
  archiver.tokens = {{2, 10, 2}, {3, 13, 2}, {4, 19, 2},   {6, 22, 2},
                     {8, 24, 1}, {9, 0, 8},  {10, 26, 30}, {11, 16, 2}};
  return archiver;
}

// "MMM dd yy hh:ii:ss ffffffffffffffffffff", compiled: no marker column.
ArchiverDefinition month_name_archiver() {
  ArchiverDefinition archiver;
  archiver.extension = "LZH";
  // Field 1 takes the month by name and field 7 the seconds. With no token 8 the hour is read on
  // the 24-hour clock, and with no token 9 the size stays 0.
  archiver.tokens = {{1, 0, 3},  {3, 4, 2},    {4, 10, 2}, {6, 13, 2},
                     {7, 16, 2}, {10, 19, 20}, {11, 7, 2}};
  return archiver;
}

// A template whose columns are wide enough for values beyond the fields.
ArchiverDefinition wide_archiver() {
  ArchiverDefinition archiver;
  archiver.extension = "ARJ";
  // The numeric columns are 12 wide, so an eleven-digit number fits. The name takes 48 to 147,
  // which is why the rows pad the five characters of "A.TXT" with 95 blanks to reach the year at
  // 148.
  archiver.tokens = {{2, 0, 12},  {3, 12, 12},   {4, 24, 12},
                     {9, 36, 12}, {10, 48, 100}, {11, 148, 12}};
  return archiver;
}

// The year is printed without padding, so an unset one reads 0 and a saturated one -32768.
std::string describe(const ContentsRecord& entry) {
  return str_printf("%s %d %d-%02d-%02d %02d:%02d:%02d",
                    field_text(entry.name, kNameFieldSize).c_str(), entry.size, entry.year,
                    entry.month, entry.day, entry.hour, entry.minute, entry.second);
}

// The entry a line gives, or "rejected".
std::string parse(const ArchiverDefinition& archiver, const std::string& line) {
  ContentsRecord entry;
  // An accepted entry prints with a date, so its text can't be mistaken for this word.
  if (!parse_listing_line(archiver, line, &entry)) return "rejected";
  return describe(entry);
}

class ListingParserTest : public ::testing::Test {};

// The rows sit on the boundaries: year 60 becomes 2060 but 61 becomes 1961; with a marker 12A
// becomes 0, 12P stays 12 and 01P becomes 13. Numbers too large for their field saturate instead
// of wrapping, so an oversized day stays out of range and can't turn into a valid one.
TEST_F(ListingParserTest, CutsLinesIntoEntries) {
  struct Case {
    const char* what;
    ArchiverDefinition archiver;
    std::string line;
    std::string expected;
  };
  const ArchiverDefinition twelve = twelve_hour_archiver();
  const ArchiverDefinition named = month_name_archiver();
  const ArchiverDefinition wide = wide_archiver();
  // The name rows depend on the order of steps: drop the directory, cut to 20 characters, trim
  // trailing blanks, then validate. ABCDEFGHIJKLMNOPQRS TUVWX is cut just after its blank and
  // trims to 19 letters, so it passes, while MY FILE.TXT keeps its blank and is rejected. Leading
  // blanks are not trimmed, so a name one column late fails too.
  const Case cases[] = {
      {"yy 94 is 1994", twelve, "     123  12-31-94 02:30A README.TXT",
       "README.TXT 123 1994-12-31 02:30:00"},
      {"yy 05 is 2005", twelve, "      77  01-05-05 09:45A A.TXT", "A.TXT 77 2005-01-05 09:45:00"},
      {"yy 60 is 2060", twelve, "       1  06-15-60 10:00A A.TXT", "A.TXT 1 2060-06-15 10:00:00"},
      {"yy 61 is 1961", twelve, "       1  06-15-61 10:00A A.TXT", "A.TXT 1 1961-06-15 10:00:00"},
      {"12 with P stays 12", twelve, "       1  06-15-95 12:30P A.TXT",
       "A.TXT 1 1995-06-15 12:30:00"},
      {"01 with P is 13", twelve, "       1  06-15-95 01:15P A.TXT", "A.TXT 1 1995-06-15 13:15:00"},
      {"lower-case p is afternoon", twelve, "       1  06-15-95 01:15p A.TXT",
       "A.TXT 1 1995-06-15 13:15:00"},
      {"12 with A is 0", twelve, "       1  06-15-95 12:05A A.TXT", "A.TXT 1 1995-06-15 00:05:00"},
      {"11 with P is 23", twelve, "       1  06-15-95 11:59P A.TXT", "A.TXT 1 1995-06-15 23:59:00"},
      {"12 without a marker column stays noon", named, "JAN 05 05 12:30:15 FILE.TXT",
       "FILE.TXT 0 2005-01-05 12:30:15"},
      {"0 without a marker column stays midnight", named, "JAN 05 05 00:30:15 FILE.TXT",
       "FILE.TXT 0 2005-01-05 00:30:15"},
      {"23 without a marker column", named, "DEC 31 99 23:59:58 FILE.TXT",
       "FILE.TXT 0 1999-12-31 23:59:58"},
      {"24 is no hour", named, "DEC 31 99 24:00:00 FILE.TXT", "rejected"},
      {"month names fold case", named, "Jan 05 05 10:30:15 FILE.TXT",
       "FILE.TXT 0 2005-01-05 10:30:15"},
      {"unknown month name leaves month 0", named, "Foo 05 05 10:30:15 FILE.TXT", "rejected"},
      {"month 13", twelve, "       1  13-15-95 10:00A A.TXT", "rejected"},
      {"day 0", twelve, "       1  06-00-95 10:00A A.TXT", "rejected"},
      {"day 32", twelve, "       1  06-32-95 10:00A A.TXT", "rejected"},
      {"directory cut at the last backslash", twelve,
       "       1  06-15-95 10:00A DOCS\\SUB\\README.TXT", "README.TXT 1 1995-06-15 10:00:00"},
      {"a slash is part of the name", twelve, "       1  06-15-95 10:00A DOCS/README.TXT",
       "DOCS/README.TXT 1 1995-06-15 10:00:00"},
      {"name cut to 20 characters", twelve,
       "       1  06-15-95 10:00A ABCDEFGHIJKLMNOPQRSTUVWX.TXT",
       "ABCDEFGHIJKLMNOPQRST 1 1995-06-15 10:00:00"},
      {"blank left at the cut is trimmed", twelve,
       "       1  06-15-95 10:00A ABCDEFGHIJKLMNOPQRS TUVWX",
       "ABCDEFGHIJKLMNOPQRS 1 1995-06-15 10:00:00"},
      {"trailing tab trimmed, name upper-cased", twelve, "       1  06-15-95 10:00A read.me\t",
       "READ.ME 1 1995-06-15 10:00:00"},
      {"two dots", twelve, "       1  06-15-95 10:00A ARCHIVE.TAR.GZ", "rejected"},
      {"blank inside the name", twelve, "       1  06-15-95 10:00A MY FILE.TXT", "rejected"},
      {"tab inside the name", twelve, "       1  06-15-95 10:00A MY\tFILE.TXT", "rejected"},
      {"byte above 127", twelve, "       1  06-15-95 10:00A R\xC9SUM\xC9.TXT", "rejected"},
      {"name one column late", twelve, "       1  06-15-95 10:00A  README.TXT", "rejected"},
      {"line ends before the name", twelve, "     123  12-31-94 02:30A", "rejected"},
      {"heading", twelve, " Length   Date   Time    Name", "rejected"},
      {"separator", twelve, "--------  -------- ------ ----------", "rejected"},
      {"total", twelve, "    5030                   3 files", "rejected"},
      {"empty line", twelve, "", "rejected"},
      {"size beyond 32 bits saturates", wide,
       "           6          15          10 99999999999A.TXT" + std::string(95, ' ') + "95",
       "A.TXT 2147483647 1995-06-15 10:00:00"},
      {"day beyond 16 bits saturates and is rejected", wide,
       "           6 99999999999          10           1A.TXT" + std::string(95, ' ') + "95",
       "rejected"},
      {"year beyond 16 bits saturates", wide,
       "           6          15          10           1A.TXT" + std::string(95, ' ') +
           "-99999999999",
       "A.TXT 1 -32768-06-15 10:00:00"},
  };
  for (const Case& c : cases) {
    // All rows fail at this one line, so the description is what tells which row it was.
    EXPECT_EQ(c.expected, parse(c.archiver, c.line)) << c.what;
  }
}

// The backslash stands at offset 82 of a 120-character column. Had the whole column been searched
// for it, the name would be README.TXT; the expected run of D shows that the cut comes first,
// followed by the usual cut to 20.
TEST_F(ListingParserTest, WideNameColumnIsCutBeforeTheDirectoryIsTaken) {
  ArchiverDefinition archiver;
  // With no token for year or time these fields stay 0, hence "0-06-15 00:00:00".
  archiver.tokens = {{2, 0, 2}, {3, 3, 2}, {10, 6, 120}};
  std::string line = "06-15 " + std::string(82, 'D') + "\\README.TXT";
  EXPECT_EQ("DDDDDDDDDDDDDDDDDDDD 0 0-06-15 00:00:00", parse(archiver, line));
}

TEST_F(ListingParserTest, NameTest) {
  struct Case {
    std::string name;
    int expected;
  };
  // The embedded NUL needs the explicit length 3; built from the bare literal the string would end
  // at "A", a valid name. The other refusals are empty or blank names, a second dot, blanks and
  // control characters, and bytes from 127 up.
  const Case cases[] = {
      {"README.TXT", 1}, {"README", 1}, {"!#$%&'()-@^_{}~", 1},
      {"DOCS/A.B", 1},   {"", 0},       {"   ", 0},
      {"A B", 0},        {"A.B.C", 0},  {"..", 0},
      {"A\x7F", 0},      {"A\x80", 0},  {std::string("A\0B", 3), 0},
      {"\tA", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, is_valid_member_name(c.name)) << "'" << c.name << "'";
  }
}

class ParseListingTest : public ListingParserTest {
 protected:
  // Joined with a backslash on purpose: the platform layer turns it into a slash, and the expected
  // messages show the path in that form.
  std::string work_file() const { return dir_.path() + "\\1234.tmp"; }
  void write_listing(const std::string& text) { dir_.write_file("1234.tmp", text); }

  std::vector<std::string> parse_all(const ArchiverDefinition& archiver) {
    std::vector<ContentsRecord> members;
    // A failed parse is reported here but doesn't end the helper, so the caller's comparison still
    // runs.
    EXPECT_TRUE(parse_listing(test_env(), archiver, &members, work_file()));
    std::vector<std::string> described;
    for (const ContentsRecord& member : members) described.push_back(describe(member));
    return described;
  }

  testing::TempDir dir_;
};

// Heading, separator, blank and total lines drop out because they make no valid entry, not because
// their wording is known. The repeated SETUP.EXE line must come back twice: the parser doesn't
// merge duplicates.
TEST_F(ParseListingTest, KeepsValidLinesInOrder) {
  write_listing(
      "Searching ZIP: TEST.ZIP\r\n"
      "\r\n"
      " Length   Date   Time    Name\r\n"
      "--------  -------- ------ ----------\r\n"
      "    2048  03-14-96 04:05P DOCS\\README.TXT\r\n"
      "     512  11-02-93 12:00A SETUP.EXE\r\n"
      "     512  11-02-93 12:00A SETUP.EXE\r\n"
      "--------                  -------\r\n"
      "    3072                  3 files\r\n");
  EXPECT_EQ((std::vector<std::string>{"README.TXT 2048 1996-03-14 16:05:00",
                                      "SETUP.EXE 512 1993-11-02 00:00:00",
                                      "SETUP.EXE 512 1993-11-02 00:00:00"}),
            parse_all(twelve_hour_archiver()));
}

TEST_F(ParseListingTest, EmptyListingIsSuccessWithoutMembers) {
  write_listing("");
  EXPECT_EQ(std::vector<std::string>{}, parse_all(twelve_hour_archiver()));
}

// A read returns at most 3070 characters, so the x run fills the first piece exactly and is
// rejected. The next piece then starts at the entry's column 0 and parses like the line after it;
// one x more or less would shift its columns.
TEST_F(ParseListingTest, LineOverTheReadLimitIsTriedInPieces) {
  const std::string entry = "       1  06-15-95 10:00A A.TXT";
  write_listing(std::string(3070, 'x') + entry + "\n" + entry + "\n");
  EXPECT_EQ(
      (std::vector<std::string>{"A.TXT 1 1995-06-15 10:00:00", "A.TXT 1 1995-06-15 10:00:00"}),
      parse_all(twelve_hour_archiver()));
}

TEST_F(ParseListingTest, MissingWorkFileIsReported) {
  // Starts with one element so that the size check at the end can show that a failed parse leaves
  // the vector's length alone.
  std::vector<ContentsRecord> members(1);
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(parse_listing(test_env(), twelve_hour_archiver(), &members, work_file()));
  EXPECT_EQ("No list file '" + dir_.path() + "/1234.tmp" +
                "' from Archiver type ZIP.  Archiver program did not execute\n",
            ::testing::internal::GetCapturedStdout());
  EXPECT_EQ(1u, members.size());
}

TEST_F(ParseListingTest, DebugTraceShowsEveryLine) {
  write_listing("     123  12-31-94 02:30P README.TXT\r\nTotal\r\n");
  std::vector<ContentsRecord> members;
  ::testing::internal::CaptureStdout();
  // The last argument, 4, turns the trace on; the other tests leave it at its default.
  EXPECT_TRUE(parse_listing(test_env(), twelve_hour_archiver(), &members, work_file(), 4));
  // The trace shows values after conversion and without zero padding, so 02:30P appears as
  // 14:30:0. "Total" is too short to reach the date columns, and its missing year is read as 00,
  // which gives 2000 beside month and day 0.
  EXPECT_EQ("\nParsing work file '" + dir_.path() + "/1234.tmp" +
                "'\n\n"
                ">>      123  12-31-94 02:30P README.TXT\n"
                "\nTesting entry for validity: 'README.TXT', 12/31/1994 14:30:0\n"
                "    VALID!\n\n"
                ">> Total\n"
                "\nTesting entry for validity: '', 0/0/2000 0:0:0\n"
                "    NOT VALID!\n\n",
            ::testing::internal::GetCapturedStdout());
  EXPECT_EQ(1u, members.size());
}

}  // namespace
}  // namespace dupsift
