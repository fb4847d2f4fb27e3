// The play string's lexer: what each command takes with it, where the
// blanks go (before a command they stay its own, inside one they vanish),
// the number as written and as a value, and the end.

#include "console/play_tokens.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace crform {
namespace {

// A token as a short text: one "_" per blank before it, the command as
// written, its sharp or flat, its digits as written in brackets, its dots,
// the letter after "M" (or "<end>" when the text ended there). The end
// token is "END" after its blanks.
std::string describe(const PlayToken& token) {
  std::string out(token.blanksBefore, '_');
  if (token.kind == PlayToken::Kind::end) return out + "END";
  out += token.written;
  if (token.accidental != 0) out += token.accidental;
  if (token.number != PlayToken::none) out.append("[").append(token.digits).append("]");
  out.append(static_cast<std::size_t>(token.dots), '.');
  if (token.command == 'M')
    out += token.mode == PlayToken::none ? std::string("<end>") : std::string(1, token.modeWritten);
  return out;
}

std::vector<std::string> tokensOf(std::string_view text) {
  PlayTokens tokens(text);
  std::vector<std::string> out;
  // Every command takes at least one character: a text of n bytes gives at
  // most n commands before its end.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const PlayToken token = tokens.next();
    out.push_back(describe(token));
    if (token.kind == PlayToken::Kind::end) return out;
  }
  ADD_FAILURE() << "no end after " << text.size() << " bytes";
  return out;
}

TEST(PlayTokens, WhatEachCommandTakes) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> tokens;
  };
  const Case cases[] = {
      {"the farewell tune",
       "L4 gc L32 defefdefef L16 cc",
       {"L[4]", "_g", "c", "_L[32]", "_d", "e", "f", "e", "f", "d", "e", "f", "e", "f", "_L[16]",
        "_c", "c", "END"}},
      {"a note: sharp or flat, a length, dots",
       "C#8.. D+ E-4 F",
       {"C#[8]..", "_D+", "_E-[4]", "_F", "END"}},
      {"blanks inside a command vanish, those after it wait for the next",
       "L 1 6 c #  4 . d",
       {"L[1 6]", "_c#[4].", "_d", "END"}},
      {"tabs are blanks", "\tc\t\td", {"_c", "__d", "END"}},
      {"a semicolon belongs to the number before it",
       "T200 ; c L8;;",
       {"T[200]", "_c", "_L[8]", ";", "END"}},
      {"a semicolon with no number before it is a command of its own", "c;", {"c", ";", "END"}},
      {"N and P take dots", "N0.. P4. p0.", {"N[0]..", "_P[4].", "_p[0].", "END"}},
      {"N and P without a number", "N P.", {"N", "_P.", "END"}},
      {"L, T and O take no dots", "L4. O2.", {"L[4]", ".", "_O[2]", ".", "END"}},
      {"M takes the next character, whatever it is",
       "mb M l MX M",
       {"mb", "_Ml", "_MX", "_M<end>", "END"}},
      {"octave steps take nothing", "><c", {">", "<", "c", "END"}},
      {"any other character is a command of its own", "X=\x1b", {"X", "=", "\x1b", "END"}},
      {"blanks after the last command", "c  ", {"c", "__END"}},
      {"an empty text and only blanks", " \t ", {"___END"}},
      {"leading zeros kept as written", "L004", {"L[004]", "END"}},
  };
  for (const Case& c : cases) EXPECT_EQ(tokensOf(c.text), c.tokens) << c.name;
}

TEST(PlayTokens, NumbersAndTheirValues) {
  struct Case {
    std::string text;
    int number;
  };
  const Case cases[] = {
      {"L4", 4},
      {"L 6 4", 64},
      {"L0", 0},
      {"L004", 4},
      {"T255", 255},
      {"L100000", 100000},
      // Beyond every range: held, never wrapped.
      {"L99999999999999999999", PlayToken::numberCeiling},
      {"L", PlayToken::none},
      {"L-4", PlayToken::none},
  };
  for (const Case& c : cases) {
    PlayTokens tokens(c.text);
    const PlayToken token = tokens.next();
    EXPECT_EQ(token.command, c.text[0]) << c.text;
    EXPECT_EQ(token.number, c.number) << c.text;
  }
}

TEST(PlayTokens, CommandsInEitherCase) {
  PlayTokens tokens("gMs");
  const PlayToken note = tokens.next();
  EXPECT_EQ(note.written, 'g');
  EXPECT_EQ(note.command, 'G');
  const PlayToken mode = tokens.next();
  EXPECT_EQ(mode.command, 'M');
  EXPECT_EQ(mode.modeWritten, 's');
  EXPECT_EQ(mode.mode, 'S');
}

TEST(PlayTokens, TheEndComesAgainAndAgain) {
  PlayTokens tokens("c ");
  EXPECT_EQ(describe(tokens.next()), "c");
  EXPECT_EQ(describe(tokens.next()), "_END");
  EXPECT_EQ(describe(tokens.next()), "END");
  EXPECT_EQ(describe(tokens.next()), "END");
}

}  // namespace
}  // namespace crform
