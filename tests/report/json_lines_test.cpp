// The JSON Lines helpers: text of a code page made UTF-8, paths kept where
// they are UTF-8, dates written or null, and lines that parse whatever
// bytes a record holds.
#include "report/json_lines.h"

#include <gtest/gtest.h>

#include <string>

#include "support/report_capture.h"
#include "util/format.h"

namespace dupsift {
namespace {

TEST(JsonLinesTest, TextOfTheCodePageBecomesUtf8) {
  const JsonText cp437("CP437");
  EXPECT_EQ("README.TXT", cp437.text("README.TXT"));
  // e acute, the box corner, a control byte, the last byte.
  EXPECT_EQ("Caf\u00e9 \u2554 \x01 \u00a0", cp437.text("Caf\x82 \xC9 \x01 \xFF"));
  const JsonText cp850("CP850");
  EXPECT_EQ("\u0131", cp850.text("\xD5"));
  // A code page that iconv does not know is taken as CP437.
  EXPECT_EQ("\u00e9", JsonText("NO-SUCH-PAGE").text("\x82"));
}

TEST(JsonLinesTest, PathsStayAsTheyAreWhereTheyAreUtf8) {
  const JsonText cp437("CP437");
  EXPECT_EQ("/srv/bbs/\u00e9t\u00e9", cp437.path("/srv/bbs/\u00e9t\u00e9"));
  EXPECT_EQ("/srv/bbs/\u00e9t\u00e9", cp437.path("/srv/bbs/\x82t\x82"));
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"\u00e9\u20ac\U0001F600", true},
      {"\xC3", false},              // cut short
      {"\xC0\xAF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\x82", false},
      {"\xE2\x82", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.valid, valid_utf8(c.bytes)) << c.bytes;
}

TEST(JsonLinesTest, DatesAreWrittenOrNull) {
  struct Case {
    platform::DateTime when;
    Json expected;
  } cases[] = {
      {{1994, 1, 2, 3, 4, 5}, "1994-01-02T03:04:05"},
      {{2000, 2, 29, 23, 59, 59}, "2000-02-29T23:59:59"},
      {{1, 12, 31, 0, 0, 0}, "0001-12-31T00:00:00"},
      {{0, 0, 0, 0, 0, 0}, nullptr},
      {{1900, 2, 29, 0, 0, 0}, nullptr},
      {{1994, 4, 31, 0, 0, 0}, nullptr},
      {{1994, 13, 1, 0, 0, 0}, nullptr},
      {{1994, 1, 1, 24, 0, 0}, nullptr},
      {{1994, 1, 1, 0, 60, 0}, nullptr},
      {{1994, 1, 1, 0, 0, 60}, nullptr},
      {{-32768, -1, -1, -1, -1, -1}, nullptr},
      {{10000, 1, 1, 0, 0, 0}, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, json_date_time(c.when)) << c.expected;
    Json slot = "a string the slot held before";
    set_json_date_time(slot, c.when);
    EXPECT_EQ(c.expected, slot);
  }
}

TEST(JsonLinesTest, EveryByteOfANameMakesALineThatParses) {
  const JsonText cp437("CP437");
  std::string every;
  for (int byte = 1; byte < 256; ++byte) every.push_back(static_cast<char>(byte));
  testing::ReportCapture capture;
  {
    OutputBuffer out(capture.file());
    append_json_line(out, Json{{"name", cp437.text(every)}, {"path", cp437.path(every)}});
    out.flush();
  }
  std::string line = capture.text();
  ASSERT_FALSE(line.empty());
  EXPECT_EQ('\n', line.back());
  Json read = Json::parse(line);
  EXPECT_EQ(cp437.text(every), read["name"]);
  EXPECT_EQ(read["name"], read["path"]);
  EXPECT_TRUE(valid_utf8(read["name"].get<std::string>()));
}

}  // namespace
}  // namespace dupsift
