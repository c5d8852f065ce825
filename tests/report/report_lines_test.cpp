/*
 * Writes report lines with the append functions and reads them back with the read functions, so
 * that a layout changed on one side alone fails here. The round-trip cases make a record with
 * archive(), pass it through written() and compare the name, address, columns and path that come
 * back. Lines typed out by hand then cover what must be turned down and how source and match lines
 * are told apart.
 */
#include "report/report_lines.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/report_capture.h"
#include "util/text.h"

namespace dupsift {
namespace {

// The parts of the date all differ (12, 31, 23, 59, 58), so a reader that swaps two of them fails
// the comparison.
ArchiveRecord archive(const char* name, int32_t size, int16_t members, bool damaged) {
  ArchiveRecord a;
  copy_to_field(a.name, sizeof a.name, name);
  a.size = size;
  a.year = 1994;
  a.month = 12;
  a.day = 31;
  a.hour = 23;
  a.minute = 59;
  a.second = 58;
  a.member_count = members;
  a.record_position = 4160;
  a.set_damaged(damaged);
  return a;
}

// The line as a report writes it, marked '-' as the operator would.
std::string written(const std::function<void(OutputBuffer&)>& write) {
  testing::ReportCapture capture;
  {
    // The buffer is flushed and gone before the capture is read, so the text is complete.
    OutputBuffer out(capture.file());
    write(out);
    out.flush();
  }
  std::string line = capture.text();
  // Overwrites the mark column in place, which leaves the other columns where they were; `write`
  // must have put out at least one character.
  line[0] = '-';
  return line;
}

TEST(ReportLinesTest, WhatALineShowsIsReadBackFromEveryKindOfLine) {
  struct Case {
    const char* label;
    ArchiveRecord record;
    int64_t members;  // as the line shows them
    std::function<void(OutputBuffer&, const ArchiveRecord&, int64_t)> columns;
    bool path;
  };
  // Passes no count on, so the name line cases must expect the record's own member_count.
  auto name_line = [](OutputBuffer& out, const ArchiveRecord& a, int64_t) {
    append_name_line(out, a);
  };
  auto source_line = [](OutputBuffer& out, const ArchiveRecord& a, int64_t m) {
    append_source_line(out, ' ', a, m);
  };
  auto first_match = [](OutputBuffer& out, const ArchiveRecord& a, int64_t m) {
    append_match_line(out, ' ', true, a, m);
    out.append("Perfect Match   ");
  };
  // This label and "Perfect Match   " are both 16 characters wide, so what follows starts at the
  // same column.
  auto later_match = [](OutputBuffer& out, const ArchiveRecord& a, int64_t m) {
    append_match_line(out, ' ', false, a, m);
    out.append(" 85%/ 80%/100%  ");
  };
  auto empty_label = [](OutputBuffer& out, const ArchiveRecord& a, int64_t m) {
    append_match_line(out, ' ', false, a, m);
  };
  // The source case stores 7 members but shows 6: the count read back must be the one passed in,
  // not the record's.
  const Case cases[] = {
      {"name line", archive("DOOM12.ZIP", 1234, 3, false), 3, name_line, true},
      {"name line, damaged", archive("DOOM12.ZIP", 1234, 3, true), 3, name_line, true},
      {"long name and size", archive("A_LONG_NAME_OF_20.ZI", 123456789, 1000, false), 1000,
       name_line, true},
      {"source", archive("QUAKE1.ZIP", 5, 7, false), 6, source_line, true},
      {"source, damaged, no path", archive("QUAKE1.ZIP", 5, 7, true), 7, source_line, false},
      {"first match", archive("Q.ZIP", 0, 1, false), 1, first_match, true},
      {"later match", archive("Q2.ZIP", 99, 12, true), 12, later_match, true},
      {"match without a label", archive("Q3.ZIP", 99, 12, false), 12, empty_label, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The description holds a bar, brackets and an [ADDR: of its own, none of which may be taken
    // for a column or for the real address, 4160.
    std::string line = written([&](OutputBuffer& out) {
      c.columns(out, c.record, c.members);
      append_damage_tag(out, c.record);
      append_address_include(out, c.record.record_position);
      if (c.path) append_path_include(out, "/srv/bbs/area one", 24);
      append_description_include(out, "Doom | v1.2 [ADDR:x] ]");
    });
    EXPECT_EQ(c.record.damaged(), line.find(" [DAMAGED] ") != std::string::npos) << line;
    std::string name;
    ASSERT_TRUE(read_marked_name(line, 1, &name));
    EXPECT_EQ(c.record.name_text(), name);
    int64_t position = 0;
    ASSERT_TRUE(read_addr_token(line, 1, &position));
    EXPECT_EQ(4160, position);
    EXPECT_EQ(4160, line_address(line));
    ShownColumns shown;
    ASSERT_TRUE(read_shown_columns(line, &shown)) << line;
    EXPECT_EQ(c.record.size, shown.size);
    EXPECT_EQ(c.record.date_time(), shown.date_time);
    EXPECT_EQ(c.members, shown.members);
    EXPECT_EQ(c.path, shown.has_path);
    // The path has a space in it and must come back whole.
    EXPECT_EQ(c.path ? "/srv/bbs/area one" : "", shown.path);
  }
}

TEST(ReportLinesTest, ColumnsThatAreNotAnArchiveLinesAreNotRead) {
  // In order: no columns, a letter in the size, a time without seconds, a letter after the count,
  // no count, and a separator row.
  const std::string lines[] = {
      "- DOOM12.ZIP",
      "- DOOM12.ZIP  |    12x4 | 12/31/1994 23:59:58 |   3 [ADDR:0004160]",
      "- DOOM12.ZIP  |    1234 | 12/31/1994 23:59 |   3 [ADDR:0004160]",
      "- DOOM12.ZIP  |    1234 | 12/31/1994 23:59:58 |   3x [ADDR:0004160]",
      "- DOOM12.ZIP  |    1234 | 12/31/1994 23:59:58 |",
      "- ==============================================================================",
  };
  for (const std::string& line : lines) {
    ShownColumns shown;
    EXPECT_FALSE(read_shown_columns(line, &shown)) << line;
  }
}

TEST(ReportLinesTest, GroupLinesAreToldByTheirTags) {
  EXPECT_TRUE(is_source_line("- Source : A.ZIP"));
  EXPECT_TRUE(is_match_line("  Matches: A.ZIP"));
  // A later match has blanks in place of the tag, with the name still at index 11; a name at index
  // 2 makes no match line.
  EXPECT_TRUE(is_match_line("-          A.ZIP"));
  EXPECT_FALSE(is_match_line("  A.ZIP"));
  EXPECT_FALSE(is_source_line("  Matches: A.ZIP"));
  // A tag with a non-digit in its number counts as no address, the same as no tag.
  EXPECT_EQ(-1, line_address("  A.ZIP [ADDR:00000x0]"));
  EXPECT_EQ(-1, line_address("  A.ZIP"));
}

}  // namespace
}  // namespace dupsift
