/*
 * Pins the results of the text helpers for paths, searches, trimming, letter case, numbers, fixed
 * fields and formatting. The larger tests walk a table of inputs and expected results, and
 * SCOPED_TRACE names the row in a failure. Helpers that change or fill a string get one owned by
 * the test, often holding old content so that leftovers show. The tests share no state and can run
 * in any order.
 */
#include "util/text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

namespace dupsift {
namespace {

TEST(TextTest, SplitPath) {
  struct Case {
    std::string path;
    std::string directory;
    std::string name;
  };
  // The cut falls at the last slash or backslash, which goes to neither part: a\b/c gives a\b and
  // c. A leading separator leaves the directory empty, and a colon does not separate.
  const Case cases[] = {
      {"C:\\FILES\\ARC.ZIP", "C:\\FILES", "ARC.ZIP"},
      {"ARC.ZIP", "", "ARC.ZIP"},
      {"\\ARC.ZIP", "", "ARC.ZIP"},
      {"C:\\FILES\\", "C:\\FILES", ""},
      {"/srv/bbs/area1/FILES.BBS", "/srv/bbs/area1", "FILES.BBS"},
      {"/srv/bbs/area1\\FOO.ZIP", "/srv/bbs/area1", "FOO.ZIP"},
      {"a\\b/c", "a\\b", "c"},
      {"a/b\\c", "a/b", "c"},
      {"C:ARC.ZIP", "", "C:ARC.ZIP"},
      {"", "", ""},
      // Parts are never cut.
      {std::string(100, 'd') + "\\" + std::string(90, 'n'), std::string(100, 'd'),
       std::string(90, 'n')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The old content shows that an empty part is written too.
    std::string directory = "old";
    std::string name = "old";
    split_path(c.path, &directory, &name);
    EXPECT_EQ(c.directory, directory);
    EXPECT_EQ(c.name, name);
  }
}

TEST(TextTest, SplitPathFillsOnlyTheOutputsGiven) {
  std::string directory;
  split_path("C:\\FILES\\ARC.ZIP", &directory, nullptr);
  EXPECT_EQ("C:\\FILES", directory);
  std::string name;
  split_path("C:\\FILES\\ARC.ZIP", nullptr, &name);
  EXPECT_EQ("ARC.ZIP", name);
}

TEST(TextTest, FindChar) {
  struct Case {
    char c;
    const char* text;
    int start;
    int index;
  };
  // The start itself is searched: from 3 the dot at 3 is found, from 4 the one at 7. A start
  // beyond the text gives -1.
  const Case cases[] = {
      {'.', "ARC.ZIP.BAK", 0, 3},  {'.', "ARC.ZIP.BAK", 3, 3}, {'.', "ARC.ZIP.BAK", 4, 7},
      {'.', "ARC.ZIP.BAK", 8, -1}, {'.', "ARCZIP", 0, -1},     {'.', "", 0, -1},
      {'a', "ARC", 0, -1},         {'.', "A.B", 10, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " from " + std::to_string(c.start));
    EXPECT_EQ(c.index, find_char(c.c, c.text, c.start));
  }
}

TEST(TextTest, FindText) {
  struct Case {
    const char* needle;
    const char* text;
    int start;
    int index;
  };
  // Indexes count from the front of the text, not from the start: searching from 10 gives 21. An
  // empty needle matches at the start itself.
  const Case cases[] = {
      {"[DESC:", "ARC.ZIP  [DESC: old] [DESC: new]", 0, 9},
      {"[DESC:", "ARC.ZIP  [DESC: old] [DESC: new]", 10, 21},
      {"[desc:", "ARC.ZIP  [DESC: old]", 0, -1},
      {"[DESC:", "ARC.ZIP  no description", 0, -1},
      {"[DESC:", "[DESC", 0, -1},
      {"abc", "xxabc", 2, 2},
      {"abc", "xxabc", 3, -1},
      {"", "abc", 1, 1},
      {"", "abc", 3, 3},
      {"a", "abc", 7, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.needle) + " in " + c.text + " from " + std::to_string(c.start));
    EXPECT_EQ(c.index, find_text(c.needle, c.text, c.start));
  }
}

TEST(TextTest, IsBlankTakesOnlySpaces) {
  EXPECT_EQ(1, is_blank(""));
  EXPECT_EQ(1, is_blank("   "));
  // A tab is not blank here, though the trimming functions remove it.
  EXPECT_EQ(0, is_blank("\t"));
  EXPECT_EQ(0, is_blank("  x "));
}

TEST(TextTest, Trimming) {
  struct Case {
    const char* text;
    const char* leading;
    const char* trailing;
  };
  const Case cases[] = {
      {" \t x y \t", "x y \t", " \t x y"}, {"x", "x", "x"}, {" \t \t", "", ""}, {"", "", ""},
      {"\nx\n", "\nx\n", "\nx\n"},  // only spaces and tabs are trimmed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string leading = c.text;
    trim_leading(&leading);
    EXPECT_EQ(c.leading, leading);
    std::string trailing = c.text;
    trim_trailing(&trailing);
    EXPECT_EQ(c.trailing, trailing);
  }
}

TEST(TextTest, CaseFoldingTouchesOnlyAsciiLetters) {
  // The bytes C4 and E4 are one letter's two cases in Latin-1, yet both must stay.
  EXPECT_EQ("my db-1 \xC4", to_lower("MY Db-1 \xC4"));
  EXPECT_EQ("MY DB-1 \xE4", to_upper("my Db-1 \xE4"));
}

TEST(TextTest, DecimalValue) {
  struct Case {
    const char* text;
    long value;
  };
  // Reading stops at the first character that does not fit; without digits the value is 0, and
  // overflow gives the nearest limit.
  const Case cases[] = {
      {"7x", 7},
      {"x", 0},
      {"-2", -2},
      {"  +15", 15},
      {"", 0},
      {"-", 0},
      {"3.9", 3},
      {"99999999999999999999999", LONG_MAX},
      {"-99999999999999999999999", LONG_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.value, decimal_value(c.text));
  }
}

TEST(TextTest, DecimalDoubleReadsOnlyTheDecimalForm) {
  struct Case {
    const char* text;
    double value;
  };
  // strtod would read 0x10 as 16 and accept nan and inf. An exponent without digits is dropped:
  // 2.5e- is 2.5.
  const Case cases[] = {
      {"75.5", 75.5}, {" -.5", -0.5}, {"1e3", 1000.0}, {"1.5E+2x", 150.0}, {"2.5e", 2.5},
      {"2.5e-", 2.5}, {"7x", 7.0},    {"x", 0.0},      {".", 0.0},         {".e3", 0.0},
      {"", 0.0},      {"0x10", 0.0},  {"nan", 0.0},    {"inf", 0.0},       {"-infinity", 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.value, decimal_double(c.text));
  }
}

// The wording differs between systems, so it is asked for rather than spelled out.
TEST(TextTest, ErrorTextIsTheSystemText) { EXPECT_EQ(std::strerror(ENOENT), error_text(ENOENT)); }

TEST(TextTest, FixedFields) {
  char field[6];
  std::memset(field, 'x', sizeof field);
  copy_to_field(field, sizeof field, "ARC.ZIP");
  // Five characters fit, since the sixth byte is kept for the terminator.
  EXPECT_EQ(0, std::memcmp("ARC.Z\0", field, sizeof field));
  EXPECT_EQ("ARC.Z", field_text(field, sizeof field));
  copy_to_field(field, sizeof field, "AB");
  // The rest of the field must be zeroed, or bytes of the longer text would stay behind AB.
  EXPECT_EQ(0, std::memcmp("AB\0\0\0\0", field, sizeof field));
  EXPECT_EQ("AB", field_text(field, sizeof field));
  // Without a terminator, the size alone must end the read.
  const char full[3] = {'a', 'b', 'c'};
  EXPECT_EQ("abc", field_text(full, sizeof full));
}

TEST(TextTest, Formatting) {
  EXPECT_EQ("OS Error = 2 (x)", str_printf("OS Error = %d (%s)", 2, "x"));
  EXPECT_EQ("", str_printf("%s", ""));
  std::string long_text(5000, 'z');
  EXPECT_EQ("[" + long_text + "]", str_printf("[%s]", long_text.c_str()));
}

}  // namespace
}  // namespace dupsift
