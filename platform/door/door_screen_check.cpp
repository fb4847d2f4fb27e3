#include "platform/door/door_screen_check.hpp"
#include "platform/terminal/terminal_line_wait.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "console/display.hpp"
#include "platform/signals/signals.hpp"
#include "platform/signals/waits.hpp"
#include "platform/terminal/terminal_renderer.hpp"

namespace crform::platform::door {
namespace {

// Reads what the line has within timeoutMs into the decoder. False when the
// line has ended or a stop request came.
bool pumpLine(TerminalLine& line, TerminalKeyDecoder& decoder, int timeoutMs) {
  if (signals::stopRequested() || line.gone()) return false;
  if (feedFromLine(line, decoder, timeoutMs).ended) return false;
  return !signals::stopRequested() && !line.gone();
}

// The words of text in lines of at most width characters.
std::vector<std::string> wrapped(std::string_view text, int width) {
  std::vector<std::string> lines;
  std::string line;
  const auto limit = static_cast<std::size_t>(std::max(width, 1));
  while (!text.empty()) {
    const std::size_t space = text.find(' ');
    std::string_view word = text.substr(0, space);
    text = space == std::string_view::npos ? std::string_view{} : text.substr(space + 1);
    while (word.size() > limit) {
      if (!line.empty()) lines.push_back(std::exchange(line, {}));
      lines.emplace_back(word.substr(0, limit));
      word.remove_prefix(limit);
    }
    if (line.empty()) {
      line = word;
    } else if (line.size() + 1 + word.size() <= limit) {
      line += ' ';
      line += word;
    } else {
      lines.push_back(std::exchange(line, std::string(word)));
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The local mode's message about the size, on the caller's size, and the
// door's keys under it.
std::string tooSmallScreen(TerminalRenderer& renderer, const TerminalCapabilities& caps,
                           TerminalSize size) {
  std::string out = renderer.render(Frame{}, size);
  // One row below the renderer's lines, or as far down as leaves room.
  // A column short of the width: a client that wraps at once would scroll
  // on a line that fills the last row.
  const std::vector<std::string> keys = wrapped(kTooSmallKeys, size.columns - 1);
  const int below = static_cast<int>(TerminalRenderer::tooSmallMessage(size).size()) + 2;
  int row = std::max(1, std::min(below, size.rows - static_cast<int>(keys.size()) + 1));
  for (const std::string& line : keys) {
    if (row > size.rows) break;
    out += withParameters(caps.cursorAddress, row - 1, 0);
    out += line;
    ++row;
  }
  return out;
}

// A size some screen can have. The far-corner move leaves the cursor at the
// screen's last row and column, so a position of row 1 or column 1 says the
// client did not follow it (or answered 0;0 or CSI ; R, which read as 1;1):
// no screen of one row or one column can show the door, nor the message
// about its size. Such a size is not known, as one never told.
bool knownSize(TerminalSize size) {
  return size.rows > 1 && size.columns > 1;
}

enum class KeyChoice : std::uint8_t { again, goOn, leave };

KeyChoice choiceFor(const Key& key) {
  if (key.isCtrlBreak()) return KeyChoice::leave;
  // A control code's glyph typed as text is a character, not Esc or Ctrl-C.
  if (key.isCharacter() && !key.typedAsGlyph) {
    switch (key.code) {
      case 'G':
      case 'g': return KeyChoice::goOn;
      case 'Q':
      case 'q':
      case 3:                            // Ctrl-C
      case 27: return KeyChoice::leave;  // Esc
      default: break;
    }
  }
  return KeyChoice::again;
}

}  // namespace

CallerAnswers askCallerScreen(TerminalLine& line, TerminalKeyDecoder& decoder, bool probe,
                              int waitMs) {
  CallerAnswers answers;
  decoder.setKeepAnswers(true);
  line.write(probe ? kScreenAndCharsetQuestion : kScreenQuestion);
  std::int64_t end = monotonicMs() + waitMs;
  // The positions in the order asked: the far corner, then (probe) the
  // columns before and after the probe's character.
  std::vector<int> columns;
  while (!answers.attributesAnswered) {
    const std::int64_t left = end - monotonicMs();
    if (left <= 0 || !pumpLine(line, decoder, static_cast<int>(left))) break;
    while (const std::optional<TerminalAnswer> answer = decoder.nextAnswer()) {
      if (answer->kind == TerminalAnswer::Kind::cursorPosition) {
        answers.answered = true;
        if (columns.empty()) answers.position = {answer->row, answer->column};
        columns.push_back(answer->column);
        end = std::min(end, monotonicMs() + kAttributesAfterPositionMs);
      } else if (answer->kind == TerminalAnswer::Kind::deviceAttributes) {
        answers.answered = true;
        answers.attributesAnswered = true;
        answers.deviceAttributes = answer->text;
      }
    }
  }
  decoder.setKeepAnswers(false);
  // The check is over: what is left of a cut answer (qodem answers CSI c
  // with CSI ? alone) must not swallow the first key at the title.
  decoder.endOutstandingAnswers();
  if (probe && columns.size() >= 3) answers.probeColumns = columns[2] - columns[1];
  return answers;
}

ScreenCheck checkCallerScreen(DoorLine& line, bool asciiCaller, TerminalKeyDecoder& decoder,
                              const TerminalCapabilities& caps, const GlyphSet& glyphs,
                              std::int64_t untilMs, CallerCharset charset) {
  using enum ScreenCheck::Verdict;
  ScreenCheck check;
  const auto endsHere = [&](ScreenCheck::Verdict verdict) {
    check.verdict = verdict;
    return check;
  };
  if (asciiCaller) {
    line.write("\r\n" + std::string(kNeedsAnsi) + "\r\n");
    return endsHere(notAnsi);
  }
  TerminalRenderer renderer(caps, glyphs);
  bool told = false;
  for (;;) {
    const CallerAnswers answers =
        askCallerScreen(line, decoder, charset == CallerCharset::autoDetect);
    if (signals::stopRequested() || line.gone()) return endsHere(ended);
    if (!answers.answered) {
      line.write("\r\n" + std::string(kNeedsAnsi) + "\r\n");
      return endsHere(notAnsi);
    }
    if (!answers.deviceAttributes.empty()) check.deviceAttributes = answers.deviceAttributes;
    check.utf8 = charset == CallerCharset::utf8 ||
                 (charset == CallerCharset::autoDetect && answers.showsUtf8());
    check.deleteSendsDel = answers.deleteSendsDel();
    TerminalSize size = answers.position;
    if (!knownSize(size)) size = line.reportedSize().value_or(TerminalSize{});
    if (!knownSize(size) || TerminalRenderer::fitsScreen(size)) return endsHere(fits);

    // Too small: the message, and a key decides.
    renderer.invalidate();
    line.setRestoreSequence(renderer.restoreSequence());
    line.write(tooSmallScreen(renderer, caps, size));
    // Keys typed before the first message showed were typed blind; those
    // typed at the message since are the caller's answer.
    if (!told) decoder.clear();
    told = true;
    std::optional<Key> key;
    while (!(key = decoder.next())) {
      int timeoutMs = -1;
      if (const std::optional<std::int64_t> due = decoder.deadline())
        timeoutMs = static_cast<int>(std::max<std::int64_t>(0, *due - monotonicMs()));
      if (untilMs >= 0) {
        const std::int64_t left = std::max<std::int64_t>(0, untilMs - monotonicMs());
        if (left == 0) return endsHere(ended);
        timeoutMs =
            timeoutMs < 0 ? static_cast<int>(left) : std::min(timeoutMs, static_cast<int>(left));
      }
      if (!pumpLine(line, decoder, timeoutMs)) return endsHere(ended);
    }
    switch (choiceFor(*key)) {
      case KeyChoice::goOn: return endsHere(goOn);
      case KeyChoice::leave: return endsHere(leave);
      case KeyChoice::again: break;
    }
  }
}

}  // namespace crform::platform::door
