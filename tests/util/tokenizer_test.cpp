/*
 * Pins how a Tokenizer hands out the tokens of a text. A scan begins when text is given to
 * next_token or start_tokens and goes on with nullptr, and each call may bring other delimiters.
 * Plain and quoted tokens advance one shared position, while peeking and a failed quoted read
 * leave it alone. Finding nothing gives nullptr, and tokens already handed out must stay readable
 * while the scan goes on and after it ends.
 */
#include "util/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dupsift {
namespace {

// Lets tokens be compared by content. Building a std::string from a null pointer is undefined, and
// the marker keeps a missing token apart from an empty one.
std::string text_of(const char* token) { return token == nullptr ? "<none>" : token; }

TEST(TokenizerTest, TokensStayReadableAfterTheScanEnds) {
  Tokenizer slot;
  const char* alpha = slot.next_token("  alpha, beta", " ,");
  const char* beta = slot.next_token(nullptr, " ,");
  EXPECT_EQ(nullptr, slot.next_token(nullptr, " ,"));
  // Compared only now, after further calls, so a token overwritten by a later one would show.
  EXPECT_EQ("alpha", text_of(alpha));
  EXPECT_EQ("beta", text_of(beta));
  // Once over, the slot gives nothing until it is started again.
  EXPECT_EQ(nullptr, slot.next_token(nullptr, ""));
  EXPECT_EQ("again", text_of(slot.next_token("again", " ")));
}

TEST(TokenizerTest, EmptyTextLeavesTheScanInPlace) {
  Tokenizer slot;
  EXPECT_EQ("one", text_of(slot.next_token("one two", " ")));
  // Empty text gives no token and, unlike other text, does not replace the running scan: two is
  // still to come.
  EXPECT_EQ(nullptr, slot.next_token("", " "));
  EXPECT_EQ(nullptr, slot.start_tokens(""));
  EXPECT_EQ("two", text_of(slot.next_token(nullptr, " ")));
}

TEST(TokenizerTest, SlotNeverStartedGivesNothing) {
  Tokenizer slot;
  EXPECT_EQ(nullptr, slot.next_token(nullptr, " "));
  EXPECT_EQ(-1, slot.peek_char('a', " "));
  EXPECT_EQ(nullptr, slot.next_quoted_token(" ", "\"\""));
}

TEST(TokenizerTest, StartTokensLoadsWithoutTakingAToken) {
  Tokenizer slot;
  EXPECT_EQ("a b", text_of(slot.start_tokens("a b")));
  EXPECT_EQ(0, slot.position());
  EXPECT_EQ("a", text_of(slot.next_token(nullptr, " ")));
}

TEST(TokenizerTest, ChangedDelimitersTakeTheRestOfTheLine) {
  Tokenizer slot;
  EXPECT_EQ("WorkDirectory",
            text_of(slot.next_token("WorkDirectory  /srv/work  dir\nnext", " \t\n")));
  // A token ends on its delimiter and leaves it unread, so both blanks belong to the rest once
  // only the newline delimits.
  EXPECT_EQ("  /srv/work  dir", text_of(slot.next_token(nullptr, "\n")));
  EXPECT_EQ("next", text_of(slot.next_token(nullptr, "\n")));
}

TEST(TokenizerTest, PeekCharDoesNotMove) {
  Tokenizer slot;
  ASSERT_NE(nullptr, slot.start_tokens("  ,x"));
  // The result is the index of the wanted character if it comes first after the delimiters, here
  // behind two blanks.
  EXPECT_EQ(2, slot.peek_char(',', " "));
  EXPECT_EQ(-1, slot.peek_char('x', " "));
  EXPECT_EQ(-1, slot.peek_char(',', ""));  // a blank is next without delimiters
  EXPECT_EQ(0, slot.position());
  EXPECT_EQ("x", text_of(slot.next_token(nullptr, " ,")));
  EXPECT_EQ(-1, slot.peek_char('x', " "));  // at the end of the text
}

TEST(TokenizerTest, TwoTokenizersAreIndependent) {
  Tokenizer first;
  Tokenizer second;
  const char* a1 = first.next_token("a1 a2 a3", " ");
  EXPECT_EQ("a1", text_of(a1));
  EXPECT_EQ("b1", text_of(second.next_token("b1 b2 b3", " ")));
  EXPECT_EQ("a2", text_of(first.next_token(nullptr, " ")));
  EXPECT_EQ("b2", text_of(second.next_token(nullptr, " ")));
  EXPECT_EQ("a3", text_of(first.next_token(nullptr, " ")));
  EXPECT_EQ("b3", text_of(second.next_token(nullptr, " ")));
  // Starting one again leaves the other's scan and tokens as they were.
  EXPECT_EQ(nullptr, first.next_token(nullptr, " "));
  EXPECT_EQ("c1", text_of(second.next_token("c1 c2", " ")));
  EXPECT_EQ(nullptr, first.next_token(nullptr, " "));
  EXPECT_EQ("a1", text_of(a1));
}

TEST(TokenizerTest, QuotedTokenHoldsBlanksAndEndsPastTheQuote) {
  Tokenizer slot;
  ASSERT_NE(nullptr, slot.start_tokens("\"a b\", c"));
  EXPECT_EQ("a b", text_of(slot.next_quoted_token(" ,", "\"\"")));
  EXPECT_EQ(5, slot.position());                             // on the comma
  EXPECT_EQ(nullptr, slot.next_quoted_token(" ,", "\"\""));  // c is not quoted
  EXPECT_EQ(5, slot.position());
  EXPECT_EQ("c", text_of(slot.next_token(nullptr, " ,")));
}

TEST(TokenizerTest, QuoteWithoutPartnerGivesNothingAndStays) {
  Tokenizer slot;
  ASSERT_NE(nullptr, slot.start_tokens("x \"a b"));
  EXPECT_EQ("x", text_of(slot.next_token(nullptr, " ")));
  EXPECT_EQ(nullptr, slot.next_quoted_token(" ", "\"\""));
  // Still on the blank at 1: the failed call did not even skip delimiters, and the lone quote is
  // then read as plain text.
  EXPECT_EQ(1, slot.position());
  EXPECT_EQ("\"a", text_of(slot.next_token(nullptr, " ")));
}

TEST(TokenizerTest, QuotedTokens) {
  struct Case {
    const char* text;
    const char* pair;
    const char* token;  // nullptr: none
    const char* rest;   // the next plain token after it
  };
  // The pair holds the opening and the closing character. () yields an empty token, but (() yields
  // none and leaves the whole text to the next plain read.
  const Case cases[] = {
      {"(a, b c) d", "()", "a, b c", "d"},
      {"  ,(x) y", "()", "x", "y"},
      {"\"\" next", "\"\"", "", "next"},
      {"() next", "()", "", "next"},
      // Repeated opening characters are skipped; the token ends at the next
      // opening or closing character.
      {"((a) b)", "()", "a", "b)"},
      {"(a(b) c", "()", "a", "b)"},
      {"(()", "()", nullptr, "(()"},
      {"x (a)", "()", nullptr, "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Tokenizer slot;
    ASSERT_NE(nullptr, slot.start_tokens(c.text));
    const char* token = slot.next_quoted_token(" ,", c.pair);
    if (c.token == nullptr) {
      EXPECT_EQ(nullptr, token);
    } else {
      EXPECT_EQ(c.token, text_of(token));
    }
    EXPECT_EQ(c.rest, text_of(slot.next_token(nullptr, " ,")));
  }
}

TEST(TokenizerTest, ManyTokensOfOneTextStayUnchanged) {
  Tokenizer slot;
  std::string text;
  // The text repeats an empty quoted token, x, and a quoted y z. No comma follows the empty one,
  // because its closing quote already ends it.
  for (int i = 0; i < 200; ++i) text += i % 3 == 0 ? "\"\"" : (i % 3 == 1 ? "x," : "\"y z\",");
  ASSERT_NE(nullptr, slot.start_tokens(text.c_str()));
  std::vector<const char*> tokens;
  for (int i = 0; i < 200; ++i) {
    const char* token =
        i % 3 == 1 ? slot.next_token(nullptr, ",") : slot.next_quoted_token(",", "\"\"");
    ASSERT_NE(nullptr, token) << i;
    tokens.push_back(token);
  }
  EXPECT_EQ(nullptr, slot.next_token(nullptr, ","));
  // Checked only after all 200 are taken, so an early token that was moved or overwritten by later
  // ones is caught.
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(i % 3 == 0 ? "" : (i % 3 == 1 ? "x" : "y z"), text_of(tokens[i])) << i;
  }
}

}  // namespace
}  // namespace dupsift
