// Any byte stream from a terminal or a BBS caller, in any split over time:
// the decoder never crashes, never delivers a character or scan code 0, and
// once the stream has gone quiet for the escape timeout, the keys that follow
// come out whole.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "console/key.hpp"
#include "platform/terminal/terminal_keys.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using crform::Key;
  using crform::platform::TerminalAnswer;
  // The first byte's top bit: the answers kept (as while the start query
  // waits) or dropped; the next bit: a BBS caller's client (the door's
  // profile) or a local terminal; the next: a client whose 0x7F is Delete.
  const bool bbsClient = size > 0 && (data[0] & 0x40u);
  crform::platform::TerminalKeyDecoder decoder({.keepAnswers = size > 0 && (data[0] & 0x80u),
                                                .bbsClient = bbsClient,
                                                .deleteSendsDel = size > 0 && (data[0] & 0x20u)});
  std::int64_t now = 1000;
  // Each chunk: a length byte (low 4 bits, 1-16 bytes), a gap byte in ms,
  // then the bytes themselves.
  std::size_t i = 0;
  while (i + 2 <= size) {
    const std::size_t length = (data[i] & 15u) + 1;
    now += data[i + 1];
    i += 2;
    const std::size_t n = length < size - i ? length : size - i;
    decoder.feed(std::string_view(reinterpret_cast<const char*>(data + i), n), now);
    decoder.tick(now);
    i += n;
    while (std::optional<Key> k = decoder.next()) {
      if (!k->isCtrlBreak() && k->code == 0) std::abort();
    }
    while (std::optional<TerminalAnswer> a = decoder.nextAnswer()) {
      if (a->kind == TerminalAnswer::Kind::cursorStyle && (a->value < 0 || a->value > 6))
        std::abort();
      // A terminal's name is printable text, never empty.
      if (a->kind == TerminalAnswer::Kind::version &&
          (a->text.empty() ||
           std::ranges::any_of(a->text, [](char c) { return c < 0x20 || c == 0x7F; })))
        std::abort();
      // A cursor position is 1-based, and only a BBS caller's decoder reads one.
      if (a->kind == TerminalAnswer::Kind::cursorPosition &&
          (!bbsClient || a->row < 1 || a->column < 1))
        std::abort();
    }
  }
  // Quiet for well over the timeout, then Ctrl-Left and "ok".
  now += 1000;
  decoder.tick(now);
  while (decoder.next()) {
  }
  decoder.feed("\x1b[1;5Dok", now);
  decoder.tick(now + 1000);
  std::vector<Key> tail;
  while (std::optional<Key> k = decoder.next()) tail.push_back(*k);
  const std::vector<Key> expected = {Key::extended(crform::scan::ctrlLeft), Key::character('o'),
                                     Key::character('k')};
  if (tail != expected) std::abort();
  return 0;
}
