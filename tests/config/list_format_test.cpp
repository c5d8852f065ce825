/*
 * Compiles list templates into tokens and compares their type, column and length with values
 * counted by hand. The compiled helper copies the library's tokens into a local Token, whose
 * equality and PrintTo let whole vectors be compared and shown readably when they differ. Two
 * tests look at single templates; the last goes through parse_list_formats, which stores the
 * tokens in the archiver definitions of a configuration.
 */
#include "config/list_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/definitions.h"

namespace dupsift {
namespace {

struct Token {
  int type, position, length;
  friend bool operator==(const Token&, const Token&) = default;
};

std::vector<Token> compiled(const std::string& format) {
  std::vector<Token> tokens;
  for (const ListFormatToken& t : compile_list_format(format)) {
    tokens.push_back({t.type, t.position, t.length});
  }
  return tokens;
}

void PrintTo(const Token& t, std::ostream* os) {
  *os << "{" << t.type << ", " << t.position << ", " << t.length << "}";
}

TEST(ListFormatTest, TokensComeInKeywordOrderNotColumnOrder) {
  // Size in 0..7, mm-dd-yy from 10, hh:ii from 20, the name from 27.
  const std::string format = "zzzzzzzz  mm-dd-yy  hh:ii  ffffffff.fff";
  // The year stands at column 16, left of the hour at 20, yet comes last because its token type is
  // the highest of the table.
  std::vector<Token> expected = {
      {kMonthNumber, 10, 2}, {kDay, 13, 2},       {kHour, 20, 2}, {kMinute, 23, 2},
      {kSize, 0, 8},         {kFileName, 27, 12}, {kYear, 16, 2},
  };
  EXPECT_EQ(expected, compiled(format));
}

TEST(ListFormatTest, EdgeCases) {
  struct Case {
    const char* what;
    std::string format;
    std::vector<Token> expected;
  };
  // The cases fix the shortest runs: five z letters make a size and eight f letters a name, so
  // zzzz and fffffff give nothing. The date letters have a fixed width instead, so yyyy gives
  // length 2 from column 6.
  const std::vector<Case> cases = {
      {"empty template", "", {}},
      {"no keyword at all", "-------- --:-- / ----", {}},
      {"four z letters and seven f letters are too short", "zzzz  fffffff", {}},
      {"keywords are case sensitive", "MM DD YY ZZZZZ FFFFFFFF x", {}},
      {"a four-digit year matches its first two letters",
       "mm/dd/yyyy",
       {{2, 0, 2}, {3, 3, 2}, {11, 6, 2}}},
      {"only the first occurrence counts", "added dd", {{3, 1, 2}}},
      {"MMM and mm, hh and HH are different keywords; X anywhere",
       "MMM mm hh HH X",
       {{1, 0, 3}, {2, 4, 2}, {4, 7, 2}, {5, 10, 2}, {8, 13, 1}}},
      {"the name run continues through dots and f letters", "ffffffff.fff.ff", {{10, 0, 15}}},
      {"the name run starts at the match, not before it", "..fffffffff-f", {{10, 2, 9}}},
      {"the size run takes every z that follows the match", "  zzzzzzzzzz zz", {{9, 2, 10}}},
      {"every keyword once gives eleven tokens in table order",
       "yy ffffffff zzzzz X ss ii HH hh dd mm MMM",
       {{1, 38, 3},
        {2, 35, 2},
        {3, 32, 2},
        {4, 29, 2},
        {5, 26, 2},
        {6, 23, 2},
        {7, 20, 2},
        {8, 18, 1},
        {9, 12, 5},
        {10, 3, 8},
        {11, 0, 2}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, compiled(c.format)) << c.what << ": '" << c.format << "'";
  }
}

TEST(ListFormatTest, CompilesEveryArchiverOfTheConfiguration) {
  Configuration configuration;
  ArchiverDefinition zip;
  zip.extension = "ZIP";
  zip.list_format = "zzzzzzzz ffffffff";
  ArchiverDefinition arc;
  arc.extension = "ARC";
  arc.list_format = "nothing to see";
  // A token from before, on a template without a keyword: the count of 0 checked below shows that
  // parsing replaces old tokens rather than adding to them.
  arc.tokens = {{1, 2, 3}};
  configuration.archiver_definitions = {zip, arc};

  parse_list_formats(&configuration);

  const auto& archivers = configuration.archiver_definitions;
  ASSERT_EQ(2, configuration.archiver_count());
  // Asserted rather than expected, because the lines below index both tokens.
  ASSERT_EQ(2, archivers[0].token_count());
  EXPECT_EQ(kSize, archivers[0].tokens[0].type);
  EXPECT_EQ(kFileName, archivers[0].tokens[1].type);
  EXPECT_EQ(9, archivers[0].tokens[1].position);
  EXPECT_EQ(0, archivers[1].token_count());
}

}  // namespace
}  // namespace dupsift
