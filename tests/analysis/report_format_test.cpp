// The includes of a report line, the description lookup in FILES.BBS and the
// reading back of marked lines.
#include "analysis/report_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "config/definitions.h"
#include "config/settings.h"
#include "report/report_lines.h"
#include "support/report_capture.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "util/text.h"

namespace dupsift::testing {
namespace {

// Runs a ReportWriter over FILES.BBS lists written to a temporary directory, and runs the
// marked-line readers over report lines typed by hand. add_section puts a directory on the
// database's list and archive makes an entry that points to it by position. Lookups share the
// writer held in writer_, made on first use and replaced by writer(). Console messages are caught
// by output_of and compared as exact text, so a case that should be silent fails on stray output.
// The column test at the end uses no fixture and compares the written columns with printf's.
class ReportFormatTest : public ::testing::Test {
 protected:
  Settings& settings() { return settings_; }
  Database& database() { return database_; }
  // A new writer: the FILES.BBS lists are read anew.
  ReportWriter& writer(std::FILE* report = stdout) {
    // Assigning here destroys the previous writer, so a reference returned by an earlier call must
    // not be used after the next one.
    writer_ = std::make_unique<ReportWriter>(settings_, database_, report);
    return *writer_;
  }
  bool lookup_description(const ArchiveListEntry& entry, const DirectoryRecord& directory,
                          std::string* text) {
    // Made only when missing, so that several lookups in one test go through the same writer. A
    // test that needs a fresh one calls writer() itself.
    if (!writer_) writer();
    return writer_->lookup_description(entry, directory, text);
  }

  // Adds a section of the temporary directory to the master Directory List.
  DirectoryRecord add_section(const std::string& area) {
    DirectoryRecord record;
    copy_to_field(record.filesbbs_path, kPathFieldSize, dir_.path() + "/" + area + "/FILES.BBS");
    copy_to_field(record.directory, kPathFieldSize, dir_.path() + "/" + area);
    // The position is the record's index times the record size, taken before the record is added:
    // 0 for the first section, one record size for the second. Tests pass this value to archive()
    // to choose a section, as with 0 and 164 in the includes test.
    record.record_position =
        static_cast<int32_t>(database().directory_list().size() * kDirectoryRecordSize);
    std::vector<DirectoryRecord> list = database().directory_list();
    list.push_back(record);
    database().set_directory_list(std::move(list));
    return record;
  }

  // The directory position chooses the section the archive belongs to, and the record position is
  // the number printed in its [ADDR:] include. Everything else in the record keeps its default.
  static ArchiveListEntry archive(const std::string& name, int32_t directory_position,
                                  int32_t record_position = 0) {
    ArchiveListEntry entry;
    copy_to_field(entry.record.name, kNameFieldSize, name);
    entry.record.directory_position = directory_position;
    entry.record.record_position = record_position;
    return entry;
  }

  // Returns what the action prints to stdout. GoogleTest allows one stdout capture at a time, so
  // an action must not call output_of again.
  static std::string output_of(const std::function<void()>& action) {
    ::testing::internal::CaptureStdout();
    action();
    // Pushes out text still held in the stdio buffer, so that it belongs to this capture and not
    // to a later one.
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
  }

  TempDir dir_;
  Settings settings_;
  Database database_{test_env()};
  // Declared last and so destroyed first, while the settings and the database it was built with
  // still exist.
  std::unique_ptr<ReportWriter> writer_;
};

TEST_F(ReportFormatTest, DescriptionIsTheRestOfTheFirstEntryLineOfTheName) {
  // The overlong line stands just before the last entry: finding LAST.ZIP shows that the tail of a
  // cut line is not taken for entries and does not end the search.
  dir_.write_file("area1/FILES.BBS",
                  "FOO.ZIP      The foo package\n"
                  "ONLYNAME.ZIP\n"
                  "BLANKS.ZIP   \n"
                  " INDENT.ZIP  A continued description\n"
                  "-DASH.ZIP    A separator\n"
                  "lower.zip\tTab after a lower-case name\n"
                  "FOO.ZIP      A second entry that is never read\n"
                  "TRAIL.ZIP    Trailing blanks stay  \n"
                  "DOS.ZIP      A DOS line\r\n"
                  "LONG.ZIP     " +
                      std::string(3000, 'x') +
                      "\n"
                      "LAST.ZIP     No newline at the end");
  const DirectoryRecord& section = add_section("area1");
  struct Case {
    std::string name;
    std::string description;
    bool result;
  };
  const Case cases[] = {
      {"FOO.ZIP", "The foo package", true},
      {"ONLYNAME.ZIP", "???", false},
      {"BLANKS.ZIP", "", true},
      {"INDENT.ZIP", "???", true},
      {"-DASH.ZIP", "???", true},
      {"LOWER.ZIP", "Tab after a lower-case name", true},
      {"TRAIL.ZIP", "Trailing blanks stay  ", true},
      {"DOS.ZIP", "A DOS line", true},
      {"LONG.ZIP", std::string(kDescriptionCapacity, 'x'), true},
      {"LAST.ZIP", "No newline at the end", true},
      {"MISSING.ZIP", "???", true},
  };
  for (const Case& c : cases) {
    std::string text = "not set";
    std::string output = output_of(
        [&] { EXPECT_EQ(c.result, lookup_description(archive(c.name, 0), section, &text)); });
    EXPECT_EQ(c.description, text) << c.name;
    EXPECT_EQ("", output) << c.name;
  }
}

// The directory is listed but never created on disk. Both lookups use the same writer, and the
// message must come twice: a failed open does not silence later lines.
TEST_F(ReportFormatTest, AListThatCannotBeOpenedIsReportedForEveryLineThatNeedsIt) {
  const DirectoryRecord& section = add_section("nowhere");
  std::string path = dir_.path() + "/nowhere/FILES.BBS";
  std::string text;
  std::string output = output_of([&] {
    EXPECT_FALSE(lookup_description(archive("FOO.ZIP", 0), section, &text));
    EXPECT_FALSE(lookup_description(archive("BAR.ZIP", 0), section, &text));
  });
  EXPECT_EQ("???", text);
  EXPECT_EQ("Could not open FILES.BBS file '" + path + "'\nCould not open FILES.BBS file '" + path +
                "'\n",
            output);
}

TEST_F(ReportFormatTest, ANewReportReadsTheListAgain) {
  dir_.write_file("area1/FILES.BBS", "FOO.ZIP  Old text\n");
  const DirectoryRecord& section = add_section("area1");
  std::string text;
  EXPECT_TRUE(lookup_description(archive("FOO.ZIP", 0), section, &text));
  EXPECT_EQ("Old text", text);
  dir_.write_file("area1/FILES.BBS", "FOO.ZIP  New text\n");
  // Without this call the lookup below would go on with the writer that has already read the old
  // text.
  writer();
  EXPECT_TRUE(lookup_description(archive("FOO.ZIP", 0), section, &text));
  EXPECT_EQ("New text", text);
}

TEST_F(ReportFormatTest, IncludesFollowInAddressPathDescriptionOrderAndLineUp) {
  dir_.write_file("area1/FILES.BBS", "FOO.ZIP      The foo package\n");
  add_section("area1");
  add_section("area1longer");
  // Asked for after both sections are listed, since the longest directory sets the width:
  // "area1longer" is six characters longer than "area1", hence the 6 below.
  int width = writer().path_width();
  std::string area1 = dir_.path() + "/area1";
  ASSERT_EQ(static_cast<int>(area1.size()) + 6, width);
  std::string padding(6, ' ');

  struct Case {
    int addresses, paths, descriptions;
    ArchiveListEntry entry;
    std::string includes;
  };
  const Case cases[] = {
      {1, 1, 1, archive("FOO.ZIP", 0, 4160),
       " [ADDR:0004160] [" + area1 + padding + "] [DESC: The foo package]"},
      {1, 1, 1, archive("BAR.ZIP", 999, 52),
       " [ADDR:0000052] [???" + std::string(width - 3, ' ') + "] [DESC: ???]"},
      {0, 0, 1, archive("FOO.ZIP", 0), " [DESC: The foo package]"},
      {0, 1, 0, archive("BAR.ZIP", 164), " [" + dir_.path() + "/area1longer]"},
      {1, 0, 0, archive("FOO.ZIP", 0, 12345678), " [ADDR:12345678]"},
      {0, 0, 0, archive("FOO.ZIP", 0), ""},
  };
  for (const Case& c : cases) {
    // The switches are set before writer() is called, so the writer of each case is built with
    // that case's settings.
    settings().IncludeAddresses = c.addresses;
    settings().IncludePaths = c.paths;
    settings().IncludeDescriptions = c.descriptions;
    ReportCapture report;
    std::string output = output_of([&] {
      ReportWriter& includes = writer(report.file());
      includes.write_archive_includes(c.entry);
      // The writer stays alive in writer_ after this block, so its buffer has to be flushed by
      // hand before report.text() is compared.
      includes.out().flush();
    });
    EXPECT_EQ(c.includes, report.text());
    EXPECT_EQ("", output);
  }
}

TEST_F(ReportFormatTest, MarkedNameComesFromTheNameColumnOfItsKindOfLine) {
  struct Case {
    std::string line;
    std::string name;
  };
  // The name starts in the third column, or in the twelfth after "Source :", "Matches:" or the
  // blanks in their place, and is returned in upper case. In the shifted line the tag is not
  // recognised: the 12 columns from the third hold " Source : BA", and running on to the next
  // blank adds "R.ZIP". A ruler line is likewise returned as a name, not refused.
  const Case cases[] = {
      {"- FOO.ZIP      |    1234 | 01/02/1995 10:20:30 |   3", "FOO.ZIP"},
      {"- Source : BAR.ZIP      |    1234 | 01/02/1995 10:20:30 |   3", "BAR.ZIP"},
      {"+ Matches: BAZ.ZIP      |    1234 | 01/02/1995 10:20:30 |   3 | Perfect Match", "BAZ.ZIP"},
      {"-          QUX.ZIP      |    1234 | 01/02/1995 10:20:30 |   3 | Included Within",
       "QUX.ZIP"},
      {"- foo.zip\t", "FOO.ZIP"},
      // A name longer than the column runs on to its first blank.
      {"- LONGERNAME12345.ZIP | 1234", "LONGERNAME12345.ZIP"},
      {"- LONGERNAME1 | 1234", "LONGERNAME1"},
      {"- ==============================================================================",
       std::string(78, '=')},
      // A mark put in front of the line instead of over its first column.
      {"-  Source : BAR.ZIP      |    1234", " SOURCE : BAR.ZIP"},
      {"- Source : X", "X"},
  };
  for (const Case& c : cases) {
    std::string name;
    std::string output = output_of([&] { EXPECT_TRUE(read_marked_name(c.line, 7, &name)); });
    EXPECT_EQ(c.name, name) << c.line;
    EXPECT_EQ("", output);
  }
}

TEST_F(ReportFormatTest, MarkedLineWithoutANameIsReported) {
  // "- Source :" must not yield the name "SOURCE :": the tag counts even when the line ends right
  // after it. On failure the caller's string is left alone.
  const std::string lines[] = {"", "-", "-   \t", "- Source :", "- Source :  \t  "};
  for (const std::string& line : lines) {
    std::string name = "unchanged";
    std::string output = output_of([&] { EXPECT_FALSE(read_marked_name(line, 12, &name)); });
    EXPECT_EQ("Invalid line marked in input file at line 12\n", output) << line;
    EXPECT_EQ("unchanged", name);
  }
}

TEST_F(ReportFormatTest, AddressTokenReadsTheNumberAfterTheTag) {
  struct Case {
    std::string line;
    int64_t position;
  };
  // The number is decimal despite its leading zeros, so 0000052 is 52. Blanks and even a bracket
  // before the digits are skipped, the closing bracket may be missing, and the first of two tags
  // counts.
  const Case cases[] = {
      {"- FOO.ZIP      |    1234 | 01/02/1995 10:20:30 |   3 [ADDR:0000052] [/srv]", 52},
      {"- FOO.ZIP [ADDR:12345678]", 12345678},
      {"- FOO.ZIP [ADDR:  4160]", 4160},
      {"- FOO.ZIP [ADDR:] 4160]", 4160},
      {"- FOO.ZIP [ADDR:0004160", 4160},
      {"- FOO.ZIP [ADDR:52] [ADDR:104]", 52},
  };
  for (const Case& c : cases) {
    int64_t position = -1;
    std::string output = output_of([&] { EXPECT_TRUE(read_addr_token(c.line, 3, &position)); });
    EXPECT_EQ(c.position, position) << c.line;
    EXPECT_EQ("", output);
  }
}

TEST_F(ReportFormatTest, AddressTokenMissingOrEmptyIsReported) {
  struct Case {
    std::string line;
    std::string message;
  };
  // Two failures are told apart: no tag, which is matched by case, and a tag without a usable
  // number. The last number has 22 digits and does not fit an int64_t; it is refused, not clipped.
  const Case cases[] = {
      {"- FOO.ZIP      |    1234", "No [ADDR:] token found on line 9.  Use /Include=Addresses\n"},
      {"- FOO.ZIP [addr:0000052]", "No [ADDR:] token found on line 9.  Use /Include=Addresses\n"},
      {"- FOO.ZIP [ADDR:]", "Invalid [ADDR:] tokne on line 9\n"},
      {"- FOO.ZIP [ADDR:  ]] ", "Invalid [ADDR:] tokne on line 9\n"},
      // Digits only: a typo is not read as its leading digits.
      {"- FOO.ZIP [ADDR:00000x0]", "Invalid [ADDR:] tokne on line 9\n"},
      {"- FOO.ZIP [ADDR:x12]", "Invalid [ADDR:] tokne on line 9\n"},
      {"- FOO.ZIP [ADDR:-5]", "Invalid [ADDR:] tokne on line 9\n"},
      {"- FOO.ZIP [ADDR:+52]", "Invalid [ADDR:] tokne on line 9\n"},
      {"- FOO.ZIP [ADDR:0000052x]", "Invalid [ADDR:] tokne on line 9\n"},
      {"- FOO.ZIP [ADDR:9999999999999999999999]", "Invalid [ADDR:] tokne on line 9\n"},
  };
  for (const Case& c : cases) {
    // No case can read a negative number, so -1 still being there afterwards shows that a failure
    // writes nothing.
    int64_t position = -1;
    std::string output = output_of([&] { EXPECT_FALSE(read_addr_token(c.line, 9, &position)); });
    EXPECT_EQ(c.message, output) << c.line;
    EXPECT_EQ(-1, position);
  }
}

TEST_F(ReportFormatTest, DescriptionTokenLosesTrailingBlanksAndTheClosingBracket) {
  struct Case {
    std::string line;
    size_t capacity;
    std::string text;
  };
  // The capacity counts a terminator, so 5 leaves room for 4 characters. The cut comes first, then
  // trailing blanks go, then one closing bracket. "abc ]" is cut to "abc " and trimmed to "abc";
  // had the bracket gone first, its blank would have stayed, as in the third case. Only one
  // bracket is taken, so "Version [2]]" keeps its own.
  const Case cases[] = {
      {"+ FOO.ZIP [ADDR:0000052] [DESC: The foo package]", 1024, "The foo package"},
      {"+ FOO.ZIP [DESC: The foo package]   \t", 1024, "The foo package"},
      {"+ FOO.ZIP [DESC: Blanks before the bracket  ]", 1024, "Blanks before the bracket  "},
      {"+ FOO.ZIP [DESC: Version [2]]", 1024, "Version [2]"},
      {"+ FOO.ZIP [DESC: ]", 1024, ""},
      {"+ FOO.ZIP [DESC: ", 1024, ""},
      {"+ FOO.ZIP [DESC: No bracket at all", 1024, "No bracket at all"},
      {"+ FOO.ZIP [DESC: abcdefgh]", 5, "abcd"},
      {"+ FOO.ZIP [DESC: abc ]", 5, "abc"},
  };
  for (const Case& c : cases) {
    std::string text = "unchanged";
    std::string output =
        output_of([&] { EXPECT_TRUE(read_desc_token(c.line, 4, &text, c.capacity)); });
    EXPECT_EQ(c.text, text) << c.line;
    EXPECT_EQ("", output);
  }
}

TEST_F(ReportFormatTest, DescriptionTokenMissingIsReported) {
  // The blank after the colon is part of the tag, and case matters, so neither "[DESC:No blank]"
  // nor "[desc: " is found.
  const std::string lines[] = {"+ FOO.ZIP [ADDR:0000052]", "+ FOO.ZIP [DESC:No blank]",
                               "+ FOO.ZIP [desc: lower case]"};
  for (const std::string& line : lines) {
    std::string text = "unchanged";
    std::string output = output_of([&] { EXPECT_FALSE(read_desc_token(line, 21, &text, 1024)); });
    EXPECT_EQ("No [DESC:] token found on line 21.  Use /Include=Descriptions\n", output) << line;
    EXPECT_EQ("unchanged", text);
  }
}

// The name, size and date columns of archive and member lines, written in
// place, against printf over names of every length, sizes at the 32-bit
// limits and date fields out of their ranges; through a buffer too small to
// write them in place as well.
TEST(ArchiveColumnsTest, ColumnsAsPrintfWritesThem) {
  struct Stamp {
    int16_t year, month, day, hour, minute, second;
  };
  // Values wider than their field must widen the column instead of being cut, and a minus sign
  // takes up one place of the zero padding: year -1 prints as "-001", month -1 as "-1".
  const Stamp stamps[] = {{1996, 1, 1, 0, 0, 0},      {2026, 12, 31, 23, 59, 59},
                          {0, 0, 0, 0, 0, 0},         {9999, 99, 99, 99, 99, 99},
                          {10000, 100, 1, 1, 1, 1},   {-1, -1, -12, -123, 5, -7},
                          {32767, 1, 1, 1, 1, 32767}, {-32768, -32768, 1, 1, 1, 1},
                          {1999, 5, 100, 7, 8, 9},    {999, 9, 9, 9, 9, 100}};
  // Both sides of the seven-character width are covered: 9999999 and -999999 just fill it,
  // 10000000 and -1000000 need eight.
  const int32_t sizes[] = {0,        1,       -1,       999999,    1000000,  9999999,
                           10000000, -999999, -1000000, INT32_MAX, INT32_MIN};
  const std::string names[] = {"",
                               "A",
                               "README.TXT",
                               "ABCDEFGHIJKL",
                               "ABCDEFGHIJKLM",
                               "ABCDEFGHIJKLMNOPQRST",
                               "ABCDEFGHIJKLMNOPQRSTU"};
  ReportCapture capture;
  // The shortest line takes 44 characters, so a buffer of 16 can never hold one whole.
  for (size_t capacity : {size_t{16}, OutputBuffer::kDefaultCapacity}) {
    for (const std::string& name : names) {
      for (int32_t size : sizes) {
        for (const Stamp& t : stamps) {
          // The copy below adds no terminator, so names shorter than the field rely on a new
          // record's name being zeroed.
          ContentsRecord member;
          // The last name fills the field without a terminator.
          std::memcpy(member.name, name.data(), std::min(name.size(), kNameFieldSize));
          member.size = size;
          member.year = t.year;
          member.month = t.month;
          member.day = t.day;
          member.hour = t.hour;
          member.minute = t.minute;
          member.second = t.second;
          ArchiveRecord archive;
          std::memcpy(archive.name, member.name, kNameFieldSize);
          archive.size = size;
          archive.year = t.year;
          archive.month = t.month;
          archive.day = t.day;
          archive.hour = t.hour;
          archive.minute = t.minute;
          archive.second = t.second;
          // Cut to the field size like the stored name, since characters beyond it never reach the
          // record.
          std::string field(name.substr(0, kNameFieldSize));
          std::string expected =
              str_printf("%-12s | %7d | %02d/%02d/%04d %02d:%02d:%02d", field.c_str(), size,
                         t.month, t.day, t.year, t.hour, t.minute, t.second);
          // Names the failing combination among the 1540 that the four loops make.
          SCOPED_TRACE(expected + " in " + std::to_string(capacity));
          {
            // The inner block ends the buffer's life before capture.take(): nothing here flushes
            // it by hand, so its text must be out by the closing brace.
            OutputBuffer out(capture.file(), capacity);
            append_name_size_date(out, member);
            out.append('\n');
            append_name_size_date(out, archive);
          }
          // Exactly one pair of lines is expected each round, so take() must also leave the shared
          // capture empty for the next one.
          EXPECT_EQ(expected + "\n" + expected, capture.take());
        }
      }
    }
  }
}

}  // namespace
}  // namespace dupsift::testing
