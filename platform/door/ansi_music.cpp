#include "platform/door/ansi_music.hpp"

#include <charconv>
#include <vector>

namespace crform::platform::door {
namespace {

bool isDigit(int c) {
  return c >= '0' && c <= '9';
}
bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// Writes a tune the player takes in the form CTerm reads the same way: the
// commands with their case, the blanks between commands (a tab as a space),
// and only the rewrites of the table in the header.
class Rewriter {
 public:
  Rewriter(std::string_view tune, int octave) : text_(tune), octave_(octave) {}

  std::string run() {
    while (peek() != endOfText) {
      out_ += pending_;
      commandAt(take());
    }
    return out_ + pending_;
  }

 private:
  static constexpr int endOfText = -1;

  // The next character, upper case; the blanks before it wait in pending_,
  // to be written before the next command or dropped inside one.
  int peek() {
    for (; pos_ < text_.size() && isBlank(text_[pos_]); ++pos_) pending_ += ' ';
    if (pos_ == text_.size()) return endOfText;
    const int c = static_cast<unsigned char>(text_[pos_]);
    return (c >= 'a' && c <= 'z') ? c - 32 : c;
  }
  // The next character as written; the blanks before it dropped.
  char take() {
    pending_.clear();
    return text_[pos_++];
  }
  // The digits of a number (blanks between them dropped) and a semicolon
  // after them (dropped).
  std::string number() {
    std::string digits;
    while (isDigit(peek())) digits += take();
    if (peek() == ';') take();
    return digits;
  }
  std::string dots() {
    std::string out;
    while (peek() == '.') out += take();
    return out;
  }
  static int valueOf(const std::string& digits) {
    int value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
  }

  void commandAt(char written) {
    const int c = (written >= 'a' && written <= 'z') ? written - 32 : written;
    std::string command(1, written);
    switch (c) {
      case 'A':
      case 'B':
      case 'C':
      case 'D':
      case 'E':
      case 'F':
      case 'G': {
        const int accidental = peek();
        if (accidental == '#' || accidental == '+' || accidental == '-') command += take();
        if (isDigit(peek())) command += number();
        command += dots();
        break;
      }
      case 'N': command = noteNumber(written == 'n', valueOf(number())); break;
      case 'P': {
        const std::string length = number();
        const std::string dotted = dots();
        command = valueOf(length) == 0 ? std::string() : command + length + dotted;
        break;
      }
      case 'O': {
        const std::string digits = number();
        octave_ = valueOf(digits);
        command += digits;
        break;
      }
      case 'L':
      case 'T': command += number(); break;
      case '>':
        if (octave_ < 6) ++octave_;
        break;
      case '<':
        if (octave_ > 0) --octave_;
        break;
      case 'M':
        peek();
        command += take();
        break;
      default: break;  // the player took the tune: nothing else comes
    }
    out_ += command;
  }

  // CTerm counts N from 0 (C of octave 0) to 71; this program from 1 to 84
  // with 0 a pause.
  std::string noteNumber(bool lower, int n) {
    const std::string dotted = dots();
    if (n == 0) return (lower ? "p" : "P") + dotted;
    if (n <= 72) return std::string(lower ? "n" : "N") + std::to_string(n - 1) + dotted;
    static constexpr const char* kNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                               "F#", "G",  "G#", "A",  "A#", "B"};
    return "O6" + std::string(kNames[(n - 1) % 12]) + dotted + "O" + std::to_string(octave_);
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int octave_;
  std::string pending_;
  std::string out_;
};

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
  if (!takesWholeTune(tune, settings)) return {};
  std::string out = "\x1b[";
  switch (introducer) {
    case MusicIntroducer::cterm: out += '|'; break;
    case MusicIntroducer::original: out += 'M'; break;
    case MusicIntroducer::bananaCom: out += 'N'; break;
  }
  out += "MF";
  out += Rewriter(tune, settings.octave).run();
  out += "\x0e\x0f";
  return out;
}

}  // namespace crform::platform::door
