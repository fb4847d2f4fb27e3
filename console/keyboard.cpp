#include "console/keyboard.hpp"

#include "console/key_source.hpp"
#include "console/program_end.hpp"
#include "console/std_streams.hpp"
#include "console/text_screen.hpp"

namespace crform {

Keyboard::Keyboard(KeySource& source, const StdStreams& streams, const TextScreen& screen,
                   std::function<void()> present)
    : source_(source),
      screen_(screen),
      present_(std::move(present)),
      redirected_(!streams.stdinIsConsole()) {}

std::optional<Key> Keyboard::nextKey() {
  present_();
  std::optional<Key> key = source_.nextKey();
  if (!key && source_.interrupted()) endProgram();
  return key;
}

bool Keyboard::keyWaiting() {
  present_();
  if (source_.interrupted()) endProgram();
  return source_.keyWaiting();
}

void Keyboard::discardTypeAhead() {
  source_.discardTypeAhead();
}

Text Keyboard::pollKey() {
  present_();
  if (redirected_) {
    const std::optional<Key> key = source_.nextKey();
    if (!key) endProgram();
    return Text(1, static_cast<char>(key->code));
  }
  while (keyWaiting()) {
    lastPollEmpty_ = false;
    const std::optional<Key> key = source_.nextKey();
    if (!key) endProgram();
    if (key->isCtrlBreak()) continue;
    // 253 is typed only with Alt and the keypad; the poll takes it as no key.
    if (key->isCharacter() && key->code == 253) return {};
    if (key->isExtended()) {
      if (!isReportedScanCode(key->code)) return {};
      return Text{'\0', static_cast<char>(key->code)};
    }
    return Text(1, static_cast<char>(key->code));
  }
  // Nothing waiting. A caller that polls in a loop would spin; from the second
  // empty poll in a row on, wait for the key first: until it comes where the
  // loop has changed nothing on the screen since the last poll, else a moment.
  if (lastPollEmpty_) source_.awaitKey(screen_.generation() == emptyPollGeneration_ ? -1 : 10);
  lastPollEmpty_ = true;
  emptyPollGeneration_ = screen_.generation();
  return {};
}

}  // namespace crform
