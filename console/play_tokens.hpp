#pragma once
// The lexer of a play string (the tune language): the text cut into its
// commands, each with what belongs to it (a note's sharp or flat, a number,
// dots, the letter after "M") and the blanks written before it. It decides
// no meaning: the tune player's reading (console/music_string.hpp) turns
// the tokens into settings and parts, and the door's ANSI music
// (platform/door/ansi_music.hpp) writes the same tokens out for a client.
//
// What the lexer reads after each command character:
// - a note A-G: "#", "+" or "-" if one follows, a number if a digit
//   follows, then dots;
// - N and P: a number, then dots;
// - L, T and O: a number;
// - M: the next character, whatever it is;
// - anything else ("<", ">", and every character that is no command):
//   nothing.
// Blanks and tabs are skipped anywhere, also inside a number; a semicolon
// directly after a number belongs to the number. Letters count in either
// case. Every token takes at least its command character, so a text of n
// bytes gives at most n tokens before its end.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace crform {

struct PlayToken {
  // A command, or the end of the text (then only `blanksBefore` counts:
  // the blanks after the last command).
  enum class Kind : std::uint8_t { command, end };
  static constexpr int none = -1;

  Kind kind = Kind::end;
  // Blanks and tabs between the previous token's last character and this
  // command's.
  std::size_t blanksBefore = 0;
  char written = 0;         // the command character as written
  int command = none;       // the same, upper case
  char accidental = 0;      // a note's '#', '+' or '-', or 0
  char modeWritten = 0;     // the character after "M" as written
  int mode = none;          // the same, upper case; none at the text's end
  std::string_view digits;  // the number as written, from its first digit to its last
                            // (blanks between them included); empty when none
  int number = none;        // its value, held at numberCeiling; none without a digit
  int dots = 0;

  // A note letter, A to G.
  bool isNote() const { return command >= 'A' && command <= 'G'; }

  // Digits beyond this only say "out of every range".
  static constexpr int numberCeiling = 100000;
};

class PlayTokens {
 public:
  explicit PlayTokens(std::string_view text) : text_(text) {}

  // The next command; Kind::end, again and again, once the text is used up.
  PlayToken next();

 private:
  static constexpr int endOfText = -1;

  // The next character after any blanks, upper case, without taking it.
  int peek() const;
  // Takes the character peek() showed, with the blanks before it.
  void take();
  void number(PlayToken& token);
  void dots(PlayToken& token);

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace crform
