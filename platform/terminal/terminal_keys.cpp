#include "platform/terminal/terminal_keys.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "platform/terminal/terminal_dialects.hpp"
#include "platform/terminal/terminal_parameters.hpp"
#include "platform/terminal/terminal_pc_keys.hpp"

namespace crform::platform {
namespace {

using namespace keymap;
using namespace scan;

constexpr std::uint8_t kEsc = 0x1B;
// No key sequence comes near this; a longer one is thrown away as it arrives.
constexpr std::size_t kMaxSequence = 64;
// A control string's body is kept this far (an answer is read from it); the
// rest is thrown away as it arrives, up to the string's end.
constexpr std::size_t kMaxStringKept = 256;
// How far a string that may also be an Alt key's bytes (Esc ] and a
// letter, Esc X, Esc ^, Esc _) is looked through for its end.
constexpr std::size_t kMaxStringLookahead = 4096;

// One step of decoding: how many bytes the next item takes and the key it
// gives (none: dropped), or that it is not complete yet.
struct Step {
  std::size_t length = 0;
  std::optional<Key> key;
  bool incomplete = false;
  bool startSkipping = false;  // an overlong sequence: drop the rest of it too
  std::optional<TerminalAnswer> answer = std::nullopt;
  bool crLast = false;  // a BBS caller's CR, the last byte so far: its LF or NUL may follow
  // A control string begins (its introducer is the length): DCS 'P', OSC
  // ']', SOS 'X', PM '^', APC '_'; its body follows (TerminalKeyDecoder).
  char opensString = 0;
  bool rawC1 = false;  // introduced by an 8-bit byte: 0x9C alone is its ST
};

constexpr Step kIncomplete{0, none, true, false};
Step dropped(std::size_t length) {
  return {length, none, false, false};
}
Step emitted(std::size_t length, std::optional<Key> key) {
  return {length, key, false, false};
}
Step answered(std::size_t length, std::optional<TerminalAnswer> answer) {
  return {length, none, false, false, std::move(answer)};
}
Step opened(std::size_t length, char introducer, bool rawC1) {
  Step step = dropped(length);
  step.opensString = introducer;
  step.rawC1 = rawC1;
  return step;
}

// An 8-bit C1 control (0x80-0x9F) is the 7-bit Esc and this byte.
constexpr char sevenBitFinal(std::uint8_t c1) {
  return static_cast<char>(c1 - 0x40);
}
constexpr bool isC1(std::uint8_t b) {
  return b >= 0x80 && b <= 0x9F;
}

// The X10 mouse report's three bytes after CSI M (button, column, row, each
// plus 32, any byte from 0x20 up), a real 0xFF among them doubled by the
// tty's PARMRK: where they end, nothing before all three are in.
std::optional<std::size_t> x10ReportEnd(std::string_view in, std::size_t at) {
  for (int n = 0; n < 3; ++n) {
    if (at >= in.size()) return std::nullopt;
    at += static_cast<std::uint8_t>(in[at]) == 0xFF ? 2 : 1;
  }
  if (at > in.size()) return std::nullopt;
  return at;
}

struct Utf8Char {
  std::size_t length = 0;  // bytes taken (an invalid start: the bad bytes)
  std::optional<char32_t> codePoint;
  bool incomplete = false;
};

// One UTF-8 character at `pos`. Overlong forms, surrogates and values past
// U+10FFFF are invalid; an invalid sequence takes only its bad bytes, so the
// byte that broke it is read afresh.
Utf8Char readUtf8(std::string_view in, std::size_t pos, bool timedOut) {
  const auto lead = static_cast<std::uint8_t>(in[pos]);
  std::size_t size = 0;
  char32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4;
    cp = lead & 0x07;
  } else {
    return {1, std::nullopt, false};
  }
  for (std::size_t i = 1; i < size; ++i) {
    if (pos + i >= in.size()) {
      if (timedOut) return {i, std::nullopt, false};
      return {0, std::nullopt, true};
    }
    const auto b = static_cast<std::uint8_t>(in[pos + i]);
    std::uint8_t low = 0x80, high = 0xBF;
    if (i == 1) {
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    if (b < low || b > high) return {i, std::nullopt, false};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {size, cp, false};
}

class Scanner {
 public:
  explicit Scanner(const TerminalKeyOptions& options)
      : erase_(options.eraseByte),
        ctrlHTold_(options.ctrlHTold),
        bbs_(options.bbsClient),
        deleteSendsDel_(options.deleteSendsDel),
        keepAnswers_(options.keepAnswers) {}

  Step scan(std::string_view in, bool timedOut) const {
    const auto b = static_cast<std::uint8_t>(in[0]);
    if (b == kEsc) return escape(in, timedOut);
    if (b == 0xFF) return breakMark(in, timedOut);
    if (bbs_) {
      if (b == 0) return doorway(in, timedOut);
      if (b == '\r') return bbsEnter(in);
      if (b >= 0x80) return bbsText(in, timedOut);
    }
    if (b >= 0x80) {
      // 0x80-0x9F where a character begins is no UTF-8 (a continuation
      // byte with no lead), and the UTF-8 of U+0080-U+009F is no text:
      // both are a C1 control, as a terminal sends one in 8-bit form.
      if (isC1(b)) return c1(in, 1, timedOut);
      const Utf8Char u = readUtf8(in, 0, timedOut);
      if (u.incomplete) return kIncomplete;
      if (!u.codePoint) {
        // A continuation byte that broke its character off goes with it:
        // after a lead byte it is no C1 control.
        const bool brokenOff = b >= 0xC0 && u.length < in.size() &&
                               static_cast<std::uint8_t>(in[u.length]) >= 0x80 &&
                               static_cast<std::uint8_t>(in[u.length]) <= 0xBF;
        return dropped(u.length + (brokenOff ? 1 : 0));
      }
      if (*u.codePoint >= 0x80 && *u.codePoint <= 0x9F) return c1(in, 2, timedOut);
      return emitted(u.length, pcKey(textPress(*u.codePoint)));
    }
    return emitted(1, pcKey(bytePress(b)));
  }

 private:
  // A single byte other than Esc and 0x80-0xFF.
  Press bytePress(std::uint8_t b) const {
    if (bbs_ && b == 0x7F && deleteSendsDel_) return fnPress(Fn::del);
    if (bbs_ && (b == 0x08 || b == 0x7F)) return fnPress(Fn::backspace);
    if (b == erase_) return fnPress(Fn::backspace);
    if (b == 0x7F || (b == 0x08 && ctrlHTold_)) return fnPress(Fn::backspace, kCtrl);
    if (b == 0x08) return fnPress(Fn::backspace);  // Ctrl-H or Ctrl-Backspace
    if (b == '\t') return fnPress(Fn::tab);
    if (b == '\r') return fnPress(Fn::enter);
    if (b == '\n') return fnPress(Fn::enter, kCtrl);
    if (b == 0) return textPress('2', kCtrl);  // also Ctrl-Space and Ctrl-@
    if (b < 27) return textPress(static_cast<char32_t>('a' + b - 1), kCtrl);
    if (b == kEsc) return fnPress(Fn::esc);
    if (b < 32) return textPress(static_cast<char32_t>("\\]^_"[b - 28]), kCtrl);
    return textPress(b);
  }

  // A BBS caller's byte from 0x80 up: a valid UTF-8 sequence is the
  // character it encodes (Ctrl-G, the bell, where code page 437 has none);
  // any other byte is the code page 437 character it is, and what follows
  // it is read afresh.
  static Step bbsText(std::string_view in, bool timedOut) {
    const Utf8Char u = readUtf8(in, 0, timedOut);
    if (u.incomplete) return kIncomplete;
    if (!u.codePoint) return emitted(1, Key::character(static_cast<std::uint8_t>(in[0])));
    const std::optional<Key> key = textKey(*u.codePoint, 0);
    return emitted(u.length, key ? key : ch(7));
  }

  // Doorway mode: NUL and a PC scan code. A NUL alone, or before another
  // NUL or a PARMRK mark, is the Ctrl-2 it is locally.
  static Step doorway(std::string_view in, bool timedOut) {
    if (in.size() == 1) return timedOut ? emitted(1, ex(ctrl2)) : kIncomplete;
    const auto scanCode = static_cast<std::uint8_t>(in[1]);
    if (scanCode == 0 || scanCode == 0xFF) return emitted(1, ex(ctrl2));
    return emitted(2, Key::extended(scanCode));
  }

  // CR, CR LF or CR NUL: one Enter. A CR that ends the bytes so far is Enter
  // at once; its LF or NUL may still come (TerminalKeyDecoder::feed).
  static Step bbsEnter(std::string_view in) {
    if (in.size() >= 2 && (in[1] == '\n' || in[1] == '\0')) return emitted(2, ch(13));
    Step step = emitted(1, ch(13));
    step.crLast = in.size() == 1;
    return step;
  }

  // A C1 control, its `length` bytes the raw byte or its UTF-8: CSI and SS3
  // as the 7-bit ones, the strings' introducers opening their strings; ST
  // alone and the others are dropped.
  Step c1(std::string_view in, std::size_t length, bool timedOut) const {
    const char final = sevenBitFinal(static_cast<std::uint8_t>(in[length - 1]));
    switch (final) {
      case '[': return csi(in, length, 0, timedOut, true);
      case 'O': return ss3(in, length, 0, timedOut, true);
      case 'P':
      case ']':
      case 'X':
      case '^':
      case '_': return opened(length, final, length == 1);
      default: return dropped(length);
    }
  }

  // A string whose introducer is also an Alt key's bytes (Esc ] and a
  // letter, Esc X, Esc ^, Esc _: xterm's title report, kitty's graphics
  // answers): taken whole, and dropped, only where its end (BEL, ST) came
  // with it, as a terminal writes a string at once; nothing otherwise (the
  // Alt key and the bytes after it). One cut at its ST's Esc waits for the
  // rest and is dropped at the timeout.
  static std::optional<Step> endedString(std::string_view in, bool timedOut) {
    const std::size_t end = std::min(in.size(), 2 + kMaxStringLookahead);
    for (std::size_t i = 2; i < end; ++i) {
      const auto b = static_cast<std::uint8_t>(in[i]);
      if (b == 0x07) return dropped(i + 1);
      if (b == kEsc) {
        if (i + 1 == in.size()) return timedOut ? dropped(in.size()) : kIncomplete;
        if (in[i + 1] == '\\') return dropped(i + 2);
        return std::nullopt;
      }
      if (b == 0xC2 && i + 1 < in.size() && static_cast<std::uint8_t>(in[i + 1]) == 0x9C)
        return dropped(i + 2);
      if (b < 0x20 || b == 0x7F) return std::nullopt;
    }
    return std::nullopt;
  }

  Step escape(std::string_view in, bool timedOut) const {
    if (in.size() == 1) return timedOut ? emitted(1, pcKey(fnPress(Fn::esc))) : kIncomplete;
    const auto c = static_cast<std::uint8_t>(in[1]);
    // A BBS client sends no Alt with NUL or a code page 437 letter: Esc was
    // pressed on its own, and a doorway key or a letter follows.
    if (bbs_ && (c == 0 || c >= 0x80)) return emitted(1, pcKey(fnPress(Fn::esc)));
    if (c == '[') return csi(in, 2, 0, timedOut);
    if (c == 'O') return ss3(in, 2, 0, timedOut);
    if (c == kEsc) {
      // Esc Esc: Alt-Esc, or Alt in front of a sequence (rxvt's Alt-Up is
      // Esc Esc [ A).
      if (in.size() == 2) return timedOut ? emitted(2, pcKey(fnPress(Fn::esc, kAlt))) : kIncomplete;
      const auto d = static_cast<std::uint8_t>(in[2]);
      if (d == '[') return csi(in, 3, kAlt, timedOut);
      if (d == 'O') return ss3(in, 3, kAlt, timedOut);
      return emitted(2, pcKey(fnPress(Fn::esc, kAlt)));
    }
    if (c == 'P') {
      // Esc P and a parameter or intermediate byte other than a space (a
      // digit, XTVERSION's '>', DA3's '!'): a device control string, a
      // terminal's answer.
      if (in.size() == 2) return timedOut ? emitted(2, pcKey(textPress('P', kAlt))) : kIncomplete;
      const auto d = static_cast<std::uint8_t>(in[2]);
      if (d > 0x20 && d <= 0x3F) return opened(2, 'P', false);
    }
    if (c == ']') {
      // Esc ] and a digit: an operating system command, such as a
      // terminal's answer about its colours (OSC 10, 11, 4) or clipboard
      // (OSC 52) that another program asked for; never keys.
      if (in.size() == 2) return timedOut ? emitted(2, pcKey(textPress(']', kAlt))) : kIncomplete;
      const auto d = static_cast<std::uint8_t>(in[2]);
      if (d >= '0' && d <= '9') return opened(2, ']', false);
    }
    if ((c == ']' || c == 'X' || c == '^' || c == '_') && in.size() > 2)
      if (const std::optional<Step> string = endedString(in, timedOut)) return *string;
    // An Esc before a C1 control (raw, or as UTF-8) is a sequence broken
    // off: the control is read afresh.
    if (!bbs_ &&
        (isC1(c) || (c == 0xC2 && in.size() > 2 && isC1(static_cast<std::uint8_t>(in[2])))))
      return dropped(1);
    if (c >= 0x80) {
      // Alt with a character beyond ASCII: the PC has no key for it.
      const Utf8Char u = readUtf8(in, 1, timedOut);
      if (u.incomplete) return kIncomplete;
      return dropped(1 + u.length);
    }
    Press p = bytePress(c);
    p.mods |= kAlt;
    return emitted(2, pcKey(p));
  }

  // CSI: parameter bytes, intermediate bytes, one final byte. `start` is the
  // index after the introducer.
  // An 8-bit CSI (eightBit) alone is no key.
  Step csi(std::string_view in, std::size_t start, unsigned prefixMods, bool timedOut,
           bool eightBit = false) const {
    std::size_t pos = start;
    if (pos == in.size()) {
      if (!timedOut) return kIncomplete;
      // Esc [ alone is Alt-[.
      return prefixMods || eightBit ? dropped(pos) : emitted(pos, pcKey(textPress('[', kAlt)));
    }
    if (in[pos] == '[') {  // the Linux console's CSI [ A-E
      if (pos + 1 == in.size()) return timedOut ? dropped(in.size()) : kIncomplete;
      const auto f = static_cast<std::uint8_t>(in[pos + 1]);
      if (!isFinalByte(f)) return dropped(pos + 1);
      const FinalRow* row = findFinal(kLinuxCsi, static_cast<char>(f));
      return emitted(pos + 2, row ? pcKey(fnPress(row->fn, prefixMods)) : none);
    }
    while (pos < in.size() && isParameterByte(static_cast<std::uint8_t>(in[pos]))) ++pos;
    const std::string_view params = in.substr(start, pos - start);
    // rxvt ends Shift forms with '$', which is otherwise an intermediate byte
    // (as in a report: DECRPM's CSI ? n ; m $ y).
    const bool dollar =
        pos < in.size() && in[pos] == '$' && !params.empty() && !isPrivateMarker(params.front());
    const std::size_t intermediatesStart = pos;
    if (!dollar)
      while (pos < in.size() && isIntermediateByte(static_cast<std::uint8_t>(in[pos]))) ++pos;
    if (pos - start > kMaxSequence) return {pos, none, false, true};
    if (pos == in.size()) return timedOut ? dropped(pos) : kIncomplete;
    const auto f = static_cast<std::uint8_t>(in[pos]);
    if (dollar) return emitted(pos + 1, csiKey(parseParameters(params), '$', prefixMods, bbs_));
    if (!isFinalByte(f)) return dropped(pos);  // broken off: read that byte afresh
    if (pos != intermediatesStart) return dropped(pos + 1);
    if (f == 'M' && params.empty()) {
      // The X10 mouse report, CSI M and three bytes in the same read (a
      // terminal writes it at once; a mouse mode another program left on):
      // never keys. CSI M with less behind it is st's Ctrl-Delete.
      if (const std::optional<std::size_t> end = x10ReportEnd(in, pos + 1)) return dropped(*end);
    }
    if (!params.empty() && isPrivateMarker(params.front()))
      return answered(pos + 1, csiAnswer(params, static_cast<char>(f)));
    if (bbs_) {
      if (f == 'R' && keepAnswers_)
        if (std::optional<TerminalAnswer> position = cursorPositionAnswer(params))
          return answered(pos + 1, std::move(position));
      if (f == 'O' && params.empty()) return icyCsiO(in, pos + 1, prefixMods, timedOut);
    }
    if (const WholeCsiRow* row = findWholeCsi(params, static_cast<char>(f)))
      return emitted(pos + 1, pcKey(fnPress(row->fn, row->mods | prefixMods)));
    return emitted(pos + 1,
                   csiKey(parseParameters(params), static_cast<char>(f), prefixMods, bbs_));
  }

  // icy_term's F1-F5: CSI O and the letter at `pos`. CSI O and any other
  // byte is a focus report (dropped) and that byte, read afresh.
  static Step icyCsiO(std::string_view in, std::size_t pos, unsigned prefixMods, bool timedOut) {
    if (pos == in.size()) return timedOut ? dropped(pos) : kIncomplete;
    const FinalRow* row = findFinal(kIcyCsiO, in[pos], true);
    if (row == nullptr) return dropped(pos);
    return emitted(pos + 1, pcKey(fnPress(row->fn, row->mods | prefixMods)));
  }

  // SS3: an optional parameter (old xterm and konsole put the modifier here),
  // then one final byte.
  Step ss3(std::string_view in, std::size_t start, unsigned prefixMods, bool timedOut,
           bool eightBit = false) const {
    std::size_t pos = start;
    if (pos == in.size()) {
      if (!timedOut) return kIncomplete;
      // Esc O alone is Alt-O.
      return prefixMods || eightBit ? dropped(pos) : emitted(pos, pcKey(textPress('O', kAlt)));
    }
    while (pos < in.size() && isParameterByte(static_cast<std::uint8_t>(in[pos]))) ++pos;
    if (pos - start > kMaxSequence) return {pos, none, false, true};
    if (pos == in.size()) return timedOut ? dropped(pos) : kIncomplete;
    const auto f = static_cast<std::uint8_t>(in[pos]);
    if (!isFinalByte(f)) return dropped(pos);
    return emitted(pos + 1, ss3Key(parseParameters(in.substr(start, pos - start)),
                                   static_cast<char>(f), prefixMods, bbs_));
  }

  // With PARMRK set the tty driver marks a line BREAK as 0xFF 0x00 0x00 (the
  // Linux console sends one for Ctrl-Pause, keymap "Break"; so does a serial
  // line), a byte received with an error as 0xFF 0x00 byte, and a real 0xFF
  // byte as 0xFF 0xFF. 0xFF is never part of UTF-8, so this cannot be text;
  // from a BBS caller (code page 437, and the door's line marks the same
  // way) 0xFF 0xFF is character 255.
  Step breakMark(std::string_view in, bool timedOut) const {
    if (in.size() == 1) return timedOut ? dropped(1) : kIncomplete;
    const auto second = static_cast<std::uint8_t>(in[1]);
    if (second == 0xFF) return bbs_ ? emitted(2, Key::character(0xFF)) : dropped(2);
    if (second != 0) return dropped(1);
    if (in.size() == 2) return timedOut ? dropped(1) : kIncomplete;
    if (in[2] == 0) return emitted(3, Key::ctrlBreak());
    return dropped(3);
  }

  std::uint8_t erase_;
  bool ctrlHTold_;
  bool bbs_;
  bool deleteSendsDel_;
  bool keepAnswers_;
};

enum class StringEnd : std::uint8_t { open, ended, cut };

// Reads an open control string's bytes from `pos` on, keeping its body (up
// to kMaxStringKept): where the bytes read end, and whether the string
// ended there (ST as Esc \, as 0x9C in a string an 8-bit byte began, or
// as its UTF-8; BEL, as xterm ends OSC), was cut off (CAN or SUB; an Esc
// that begins something else, which is read afresh) or is still open.
std::pair<std::size_t, StringEnd> readString(std::string& body, bool rawC1, bool bbs,
                                             std::string_view in, std::size_t pos) {
  for (; pos < in.size(); ++pos) {
    const auto b = static_cast<std::uint8_t>(in[pos]);
    if (b == 0x07) return {pos + 1, StringEnd::ended};
    if (b == 0x18 || b == 0x1A) return {pos + 1, StringEnd::cut};
    if (b == kEsc) {
      if (pos + 1 == in.size()) return {pos, StringEnd::open};  // ST's first half, maybe
      if (in[pos + 1] == '\\') return {pos + 2, StringEnd::ended};
      return {pos, StringEnd::cut};
    }
    if (b == 0x9C && rawC1) return {pos + 1, StringEnd::ended};
    if (b == 0xC2 && !bbs) {
      if (pos + 1 == in.size()) return {pos, StringEnd::open};
      if (static_cast<std::uint8_t>(in[pos + 1]) == 0x9C) return {pos + 2, StringEnd::ended};
    }
    if (body.size() < kMaxStringKept) body += static_cast<char>(b);
  }
  return {pos, StringEnd::open};
}

}  // namespace

TerminalKeyDecoder::TerminalKeyDecoder(Options options) : options_(options) {
  // Backspace is one of the two; anything else in VERASE (or none) is taken
  // as the usual DEL.
  if (options_.eraseByte != 0x08 && options_.eraseByte != 0x7F) options_.eraseByte = 0x7F;
  options_.escapeTimeoutMs = std::max(options_.escapeTimeoutMs, 0);
  if (options_.bbsClient)
    options_.escapeTimeoutMs = std::max(options_.escapeTimeoutMs, kRemoteEscapeTimeoutMs);
}

void TerminalKeyDecoder::feed(std::string_view bytes, std::int64_t nowMs) {
  resolveIfDue(nowMs);
  if (bytes.empty()) return;
  // The LF or NUL of a BBS caller's CR LF or CR NUL, in the read after the
  // CR's: part of that Enter. A NUL with more bytes behind it is a doorway
  // key instead.
  if (crEnterMs_ && nowMs < *crEnterMs_ + options_.escapeTimeoutMs && pending_.empty() &&
      !skipping_ && (bytes.front() == '\n' || bytes == std::string_view("\0", 1)))
    bytes.remove_prefix(1);
  crEnterMs_.reset();
  if (bytes.empty()) return;
  pending_.append(bytes);
  lastByteMs_ = nowMs;
  decode(false);
  resolveIfDue(nowMs);  // with no timeout at all, nothing waits
}

void TerminalKeyDecoder::tick(std::int64_t nowMs) {
  resolveIfDue(nowMs);
}

std::optional<Key> TerminalKeyDecoder::next() {
  if (keys_.empty()) return std::nullopt;
  const Key key = keys_.front();
  keys_.pop_front();
  return key;
}

bool TerminalKeyDecoder::hasKey() const {
  return !keys_.empty();
}

std::optional<TerminalAnswer> TerminalKeyDecoder::nextAnswer() {
  if (answers_.empty()) return std::nullopt;
  const TerminalAnswer answer = answers_.front();
  answers_.pop_front();
  return answer;
}

void TerminalKeyDecoder::setKeepAnswers(bool keep) {
  options_.keepAnswers = keep;
  if (keep) answersOutstanding_ = true;
  if (!keep) answers_.clear();
}

int TerminalKeyDecoder::pendingTimeoutMs() const {
  const int timeout = options_.escapeTimeoutMs;
  // An open string waits as its introducer did: an answer's the longer wait.
  if (string_)
    return answersOutstanding_ && (string_->introducer == 'P' || string_->introducer == ']')
               ? std::max(timeout, kAnswerPieceWaitMs)
               : timeout;
  if (!answersOutstanding_ || skipping_ || pending_.empty()) return timeout;
  // The introducer as Esc and its byte, or in 8-bit form (raw or UTF-8).
  const auto lead = static_cast<std::uint8_t>(pending_[0]);
  std::size_t after = 2;
  char introducer = 0;
  if (lead == kEsc) {
    if (pending_.size() == 1) return std::max(timeout, kRemoteEscapeTimeoutMs);
    introducer = pending_[1];
  } else if (options_.bbsClient) {
    return timeout;
  } else if (isC1(lead)) {
    introducer = sevenBitFinal(lead);
    after = 1;
  } else if (lead == 0xC2 && pending_.size() > 1 && isC1(static_cast<std::uint8_t>(pending_[1]))) {
    introducer = sevenBitFinal(static_cast<std::uint8_t>(pending_[1]));
  } else {
    return timeout;
  }
  if (introducer != '[' && introducer != 'P' && introducer != ']') return timeout;
  if (pending_.size() == after) return std::max(timeout, kRemoteEscapeTimeoutMs);
  const auto first = static_cast<std::uint8_t>(pending_[after]);
  const bool onlyAnAnswer = introducer == '['   ? isPrivateMarker(static_cast<char>(first))
                            : introducer == 'P' ? first > 0x20 && first <= 0x3F
                                                : first >= '0' && first <= '9';
  return onlyAnAnswer ? std::max(timeout, kAnswerPieceWaitMs) : timeout;
}

std::optional<std::int64_t> TerminalKeyDecoder::deadline() const {
  if (pending_.empty() && !skipping_ && !string_) return std::nullopt;
  return lastByteMs_ + pendingTimeoutMs();
}

void TerminalKeyDecoder::clear() {
  pending_.clear();
  skipping_ = false;
  string_.reset();
  crEnterMs_.reset();
  keys_.clear();
  answers_.clear();
}

void TerminalKeyDecoder::resolveIfDue(std::int64_t nowMs) {
  const std::optional<std::int64_t> due = deadline();
  if (due && nowMs >= *due) decode(true);
}

// Decodes every complete item in the pending bytes. When timed out, nothing
// more will come for what is left: a prefix becomes the key it is on its own,
// or is dropped.
void TerminalKeyDecoder::decode(bool timedOut) {
  const Scanner scanner(options_);
  const std::string_view in = pending_;
  std::size_t pos = 0;
  const auto take = [this](const std::optional<TerminalAnswer>& answer) {
    if (!answer) return;
    if (answer->kind == TerminalAnswer::Kind::deviceAttributes)
      answersOutstanding_ = false;  // the last answer: nothing more comes
    if (options_.keepAnswers) answers_.push_back(*answer);
  };
  while (pos < in.size()) {
    if (string_) {
      // Inside a control string: its bytes are never keys.
      const auto [end, how] =
          readString(string_->body, string_->rawC1, options_.bbsClient, in, pos);
      pos = end;
      if (how == StringEnd::open) break;
      if (how == StringEnd::ended && string_->introducer == 'P')
        take(deviceControlAnswer(string_->body));
      string_.reset();
      continue;
    }
    if (skipping_) {
      while (pos < in.size() && (isParameterByte(static_cast<std::uint8_t>(in[pos])) ||
                                 isIntermediateByte(static_cast<std::uint8_t>(in[pos]))))
        ++pos;
      if (pos == in.size()) break;
      skipping_ = false;
      if (isFinalByte(static_cast<std::uint8_t>(in[pos]))) ++pos;
      continue;
    }
    const Step step = scanner.scan(in.substr(pos), timedOut);
    if (step.incomplete) break;
    if (step.key) keys_.push_back(*step.key);
    take(step.answer);
    skipping_ = step.startSkipping;
    if (step.opensString) string_ = OpenString{step.opensString, step.rawC1, {}};
    if (step.crLast) crEnterMs_ = lastByteMs_;
    pos += step.length;
  }
  pending_.erase(0, pos);
  if (timedOut) {
    pending_.clear();
    skipping_ = false;
    string_.reset();
  }
}

}  // namespace crform::platform
