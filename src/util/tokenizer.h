// The tokenizer: one scan state over a text.
//
// Every token taken from a slot is a separate terminated string inside the
// slot's own token area and stays valid, unchanged, until that slot is
// started again, so a caller may keep several tokens of one text at once.
#ifndef DUPSIFT_UTIL_TOKENIZER_H_
#define DUPSIFT_UTIL_TOKENIZER_H_

#include <string>
#include <vector>

namespace dupsift {

class Tokenizer {
 public:
  // Loads the text without taking a token; returns the slot's copy, or
  // nullptr when the text is empty (the slot is then left as it was).
  const char* start_tokens(const char* text);
  // With a text, starts the slot with it and returns its first token; with
  // nullptr, the next token of the current text. nullptr when no token is
  // left, when the given text is empty, or when the slot was never started.
  const char* next_token(const char* text, const char* delimiters);
  // Index of the next character after delimiters if it equals `c`, else -1
  // (also when the slot was never started). Does not move the position.
  int peek_char(char c, const char* delimiters) const;
  // With `pair` an opening and a closing character: when the next character
  // after delimiters opens and a closing character follows somewhere after
  // it, returns the text between them and moves past the closing character;
  // otherwise nullptr and the position stays. The token skips opening and
  // closing characters after the opening one and ends at the next of either;
  // an opening character followed at once by the closing one gives "".
  const char* next_quoted_token(const char* delimiters, const char* pair);

  bool started() const { return started_; }
  int position() const { return static_cast<int>(position_); }

 private:
  void start(const char* text);
  // Copies text_[begin, begin + length) into the token area as a terminated
  // string; nullptr if the area is full (it never is: tokens are disjoint).
  char* store_token(size_t begin, size_t length);

  bool started_ = false;
  bool over_ = false;
  std::string text_;
  std::vector<char> tokens_;
  size_t position_ = 0;
  size_t fill_ = 0;
};

}  // namespace dupsift

#endif  // DUPSIFT_UTIL_TOKENIZER_H_
