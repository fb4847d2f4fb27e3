/*
 * Cuts a play string into tokens by moving one position forward through the text. Each call of
 * next() takes a command character, then the parts that command can carry. Optional parts are
 * looked at with peek() and taken only on a match, so any other character starts the next token.
 */
#include "console/play_tokens.hpp"

#include <algorithm>

namespace crform {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}
bool isDigit(int c) {
  return c >= '0' && c <= '9';
}
int upperCase(int c) {
  return (c >= 'a' && c <= 'z') ? c - 32 : c;
}

}  // namespace

int PlayTokens::peek() const {
  std::size_t at = pos_;
  while (at < text_.size() && isBlank(text_[at])) ++at;
  if (at == text_.size()) return endOfText;
  // Without the unsigned char step, byte 0xFF could become -1 and pass for endOfText.
  return upperCase(static_cast<unsigned char>(text_[at]));
}

// Needs a peek() that showed a character: the loop has no end check.
void PlayTokens::take() {
  while (isBlank(text_[pos_])) ++pos_;
  ++pos_;
}

void PlayTokens::number(PlayToken& token) {
  if (!isDigit(peek())) return;
  int value = 0;
  std::size_t first = std::string_view::npos;
  for (int c = peek(); isDigit(c); c = peek()) {
    take();
    // Blanks are behind pos_ by now, so "L 1 6;" gives digits "1 6" and number 16.
    if (first == std::string_view::npos) first = pos_ - 1;
    // Capping at every digit keeps the product within int, however long the number.
    value = std::min(value * 10 + (c - '0'), PlayToken::numberCeiling);
  }
  token.digits = text_.substr(first, pos_ - first);
  token.number = value;
  if (peek() == ';') take();
}

void PlayTokens::dots(PlayToken& token) {
  for (; peek() == '.'; take()) ++token.dots;
}

PlayToken PlayTokens::next() {
  PlayToken token;
  const std::size_t start = pos_;
  while (pos_ < text_.size() && isBlank(text_[pos_])) ++pos_;
  token.blanksBefore = pos_ - start;
  if (pos_ == text_.size()) return token;
  token.kind = PlayToken::Kind::command;
  token.written = text_[pos_++];
  const int c = upperCase(static_cast<unsigned char>(token.written));
  token.command = c;
  if (token.isNote()) {
    if (const int a = peek(); a == '#' || a == '+' || a == '-') {
      take();
      token.accidental = static_cast<char>(a);
    }
    number(token);
    dots(token);
    return token;
  }
  switch (c) {
    case 'N':
    case 'P':
      number(token);
      dots(token);
      break;
    case 'L':
    case 'T':
    case 'O': number(token); break;
    case 'M':
      token.mode = peek();
      if (token.mode != endOfText) {
        take();
        token.modeWritten = text_[pos_ - 1];
      }
      break;
    default: break;
  }
  return token;
}

}  // namespace crform
