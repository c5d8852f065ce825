/*
 * Cuts a text into tokens, with the delimiters chosen anew on each call. Starting a scan copies
 * the text, and later calls move one shared position through it, so plain and quoted reads can be
 * mixed. Tokens are copied one after another into a buffer the scan owns, so earlier ones stay
 * readable until the next start.
 */
#include "driver/tokenizer.h"

#include <cstring>

namespace dupsift {

// An index outside the table falls back to slot 0 and so shares that slot's scan.
Tokenizer& tokenizer(int slot) {
  static Tokenizer slots[kTokenizerSlots];
  if (slot < 0 || slot >= kTokenizerSlots) slot = 0;
  return slots[slot];
}

bool Tokenizer::is_delimiter(char c, const char* delimiters) {
  // strchr also matches the terminator, so '\0' is ruled out first.
  return c != '\0' && std::strchr(delimiters, c) != nullptr;
}

void Tokenizer::start(const char* text) {
  text_ = text;
  // Tokens are disjoint pieces of the text, each with its terminator, so
  // twice the text's length always suffices.
  tokens_.assign(2 * text_.size() + 2, '\0');
  position_ = 0;
  fill_ = 0;
  started_ = true;
  over_ = false;
}

const char* Tokenizer::start_tokens(const char* text) {
  // Returns before start(), so a scan already under way keeps its text and position.
  if (text == nullptr || *text == '\0') return nullptr;
  start(text);
  return text_.c_str();
}

const char* Tokenizer::next_token(const char* text, const char* delimiters) {
  if (text != nullptr) {
    if (*text == '\0') return nullptr;
    start(text);
  }
  if (!started_ || over_) return nullptr;
  while (position_ < text_.size() && is_delimiter(text_[position_], delimiters)) ++position_;
  if (position_ >= text_.size()) {
    over_ = true;
    return nullptr;
  }
  size_t end = position_;
  while (end < text_.size() && !is_delimiter(text_[end], delimiters)) ++end;
  size_t length = end - position_;
  if (fill_ + length + 1 > tokens_.size()) return nullptr;
  char* token = tokens_.data() + fill_;
  std::memcpy(token, text_.data() + position_, length);
  token[length] = '\0';
  fill_ += length + 1;
  // Stops on the delimiter without consuming it, so peek_char can still see it: in "/size=10" the
  // token "size" leaves the position at 5, the equals sign.
  position_ = end;
  return token;
}

int Tokenizer::peek_char(char c, const char* delimiters) const {
  if (!started_) return -1;
  size_t at = position_;
  while (at < text_.size() && is_delimiter(text_[at], delimiters)) ++at;
  if (at < text_.size() && text_[at] == c) return static_cast<int>(at);
  // Index 0 is a valid hit, so absence is -1.
  return -1;
}

const char* Tokenizer::next_quoted_token(const char* delimiters, const char* pair) {
  if (pair == nullptr || pair[0] == '\0' || pair[1] == '\0') return nullptr;
  int open = peek_char(pair[0], delimiters);
  if (open < 0) return nullptr;
  size_t close = text_.find(pair[1], static_cast<size_t>(open) + 1);
  // The position has not moved, so the caller can reread an unclosed piece with next_token.
  if (close == std::string::npos) return nullptr;
  // The text between the pair, which may hold blanks and the caller's other
  // delimiters but neither character of the pair. An empty pair gives an
  // empty token.
  size_t begin = static_cast<size_t>(open) + 1;
  size_t end = begin;
  while (end < text_.size() && text_[end] != pair[0] && text_[end] != pair[1]) ++end;
  size_t length = end - begin;
  if (fill_ + length + 1 > tokens_.size()) return nullptr;
  char* token = tokens_.data() + fill_;
  std::memcpy(token, text_.data() + begin, length);
  token[length] = '\0';
  fill_ += length + 1;
  position_ = end < text_.size() ? end + 1 : end;
  return token;
}

}  // namespace dupsift
