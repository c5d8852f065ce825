#include "util/tokenizer.h"

#include <cstring>

namespace dupsift {
namespace {

bool is_delimiter(char c, const char* delimiters) {
  return c != '\0' && std::strchr(delimiters, c) != nullptr;
}

}  // namespace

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
  if (text == nullptr || *text == '\0') return nullptr;
  start(text);
  return text_.c_str();
}

char* Tokenizer::store_token(size_t begin, size_t length) {
  if (fill_ + length + 1 > tokens_.size()) return nullptr;
  char* token = tokens_.data() + fill_;
  std::memcpy(token, text_.data() + begin, length);
  token[length] = '\0';
  fill_ += length + 1;
  return token;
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
  char* token = store_token(position_, end - position_);
  if (token == nullptr) return nullptr;
  position_ = end;
  return token;
}

int Tokenizer::peek_char(char c, const char* delimiters) const {
  if (!started_) return -1;
  size_t at = position_;
  while (at < text_.size() && is_delimiter(text_[at], delimiters)) ++at;
  if (at < text_.size() && text_[at] == c) return static_cast<int>(at);
  return -1;
}

const char* Tokenizer::next_quoted_token(const char* delimiters, const char* pair) {
  if (pair == nullptr || pair[0] == '\0' || pair[1] == '\0') return nullptr;
  int open = peek_char(pair[0], delimiters);
  if (open < 0) return nullptr;
  size_t inside = static_cast<size_t>(open) + 1;
  if (text_.find(pair[1], inside) == std::string::npos) return nullptr;
  if (text_[inside] == pair[1]) {
    // An empty pair is an empty token: skipping the pair's characters as
    // delimiters would run past its closing character into the text after it.
    char* token = store_token(inside, 0);
    if (token != nullptr) position_ = inside + 1;
    return token;
  }
  // The token is taken with the pair as the delimiter set, so it skips the
  // opening character and ends at the next opening or closing character: the
  // quoted text may hold blanks and the caller's other delimiters.
  size_t saved_position = position_;
  bool saved_over = over_;
  position_ = static_cast<size_t>(open);
  const char* token = next_token(nullptr, pair);
  if (token == nullptr) {
    position_ = saved_position;
    over_ = saved_over;
    return nullptr;
  }
  if (position_ < text_.size()) ++position_;
  return token;
}

}  // namespace dupsift
