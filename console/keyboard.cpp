#include "console/keyboard.hpp"

#include "console/key_source.hpp"
#include "console/program_end.hpp"
#include "console/std_streams.hpp"

namespace crform {

Keyboard::Keyboard(KeySource& source, const StdStreams& streams, std::function<void()> present)
    : source_(source), present_(std::move(present)), redirected_(!streams.stdinIsConsole()) {}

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
  // empty poll in a row on, give the key a moment to arrive first.
  if (lastPollEmpty_) source_.awaitKey(10);
  lastPollEmpty_ = true;
  return {};
}

}  // namespace crform
