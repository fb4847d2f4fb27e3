#include "platform/door/ansi_music.hpp"

#include <charconv>
#include <vector>

#include "console/play_tokens.hpp"

namespace crform::platform::door {
namespace {

bool isDigit(int c) {
  return c >= '0' && c <= '9';
}

// The number as written, the blanks between its digits left out.
std::string digitsOf(const PlayToken& token) {
  std::string digits;
  for (const char c : token.digits)
    if (isDigit(c)) digits += c;
  return digits;
}

// CTerm counts N from 0 (C of octave 0) to 71; this program from 1 to 84
// with 0 a pause. `octave` is the one in force.
std::string noteNumber(const PlayToken& token, int octave) {
  const bool lower = token.written == 'n';
  const std::string dotted(static_cast<std::size_t>(token.dots), '.');
  const int n = token.number;
  if (n == 0) return (lower ? "p" : "P") + dotted;
  if (n <= 72) return std::string(lower ? "n" : "N").append(std::to_string(n - 1)) + dotted;
  static constexpr const char* kNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                             "F#", "G",  "G#", "A",  "A#", "B"};
  return std::string("O6").append(kNames[(n - 1) % 12]) + dotted + "O" + std::to_string(octave);
}

// One command the player took, in the form CTerm reads the same way: as
// written, its case kept, the blanks and semicolons inside it left out, and
// only the rewrites of the table in the header. `octave` is the one in
// force after it.
std::string rewritten(const PlayToken& token, int octave) {
  if (token.command == 'N') return noteNumber(token, octave);
  if (token.command == 'P' && token.number == 0) return {};  // left out with its dots
  std::string command(1, token.written);
  if (token.accidental != 0) command += token.accidental;
  command += digitsOf(token);
  command.append(static_cast<std::size_t>(token.dots), '.');
  if (token.command == 'M') command += token.modeWritten;
  return command;
}

// Digits only: from_chars would also take a minus sign.
bool readNumber(std::string_view& text, int& value) {
  if (text.empty() || !isDigit(text.front())) return false;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr == text.data()) return false;
  text.remove_prefix(static_cast<std::size_t>(ptr - text.data()));
  return true;
}

}  // namespace

std::optional<CtermRevision> readCtermAttributes(std::string_view answer) {
  constexpr std::string_view kStart = "\x1b[=67;84;101;114;109";
  if (!answer.starts_with(kStart) || !answer.ends_with('c')) return std::nullopt;
  std::string_view rest = answer.substr(kStart.size(), answer.size() - kStart.size() - 1);
  std::vector<int> numbers;
  while (!rest.empty()) {
    if (rest.front() != ';') return std::nullopt;
    rest.remove_prefix(1);
    int value = 0;
    if (!readNumber(rest, value)) return std::nullopt;
    numbers.push_back(value);
  }
  CtermRevision revision;
  if (!numbers.empty()) revision.major = numbers[0];
  if (numbers.size() > 1) revision.minor = numbers[1];
  return revision;
}

std::optional<MusicIntroducer> introducerFor(MusicMode mode,
                                             const std::optional<CtermRevision>& client) {
  switch (mode) {
    case MusicMode::autoDetect:
      if (client) return MusicIntroducer::cterm;
      return std::nullopt;
    case MusicMode::cterm: return MusicIntroducer::cterm;
    case MusicMode::ansi: return MusicIntroducer::original;
    case MusicMode::off: return std::nullopt;
  }
  return std::nullopt;
}

std::string ansiMusic(MusicIntroducer introducer, std::string_view tune,
                      const TuneSettings& settings) {
  std::string out = "\x1b[";
  switch (introducer) {
    case MusicIntroducer::cterm: out += '|'; break;
    case MusicIntroducer::original: out += 'M'; break;
    case MusicIntroducer::bananaCom: out += 'N'; break;
  }
  out += "MF";
  // Each token is played on a copy of the settings as it is written out:
  // a refusal anywhere sends nothing, and a note number sees the octave
  // that the commands before it set.
  TuneSettings played = settings;
  CommandParts parts;
  PlayTokens tokens(tune);
  for (;;) {
    const PlayToken token = tokens.next();
    out.append(token.blanksBefore, ' ');  // a tab as a space
    if (MusicString::apply(token, played, parts) == MusicString::Step::refused) return {};
    if (token.kind == PlayToken::Kind::end) break;
    out += rewritten(token, played.octave);
  }
  out += '\x0e';
  return out;
}

}  // namespace crform::platform::door
