#pragma once
// Turns the bytes a terminal sends for key presses into the console's keys:
// character codes 1-255, extended keys with their PC keyboard scan codes, and
// Ctrl-Break. A pure object: bytes and the time they arrived go in, keys come
// out; it never reads a file descriptor and never sleeps.
//
// What it understands (the tables in terminal_keys.cpp hold the details):
// - Plain bytes: ASCII and control codes as themselves (CR is Enter 13, LF is
//   Ctrl-Enter 10, NUL is Ctrl-2), the termios erase byte as Backspace 8;
//   other text as UTF-8, mapped to its code page 437 code (characters
//   without one are dropped). Of 0x08 and 0x7F, the one that is not the
//   erase byte: 0x7F beside an erase byte of 0x08 is Ctrl-Backspace 127;
//   0x08 is what xterm and most others send for Ctrl-H and Ctrl-Backspace
//   alike, so it is Backspace 8 (Ctrl-H deletes, as on a PC), except where
//   the terminal's key mode sends Ctrl-H as a sequence of its own
//   (ctrlHTold): there 0x08 is Ctrl-Backspace 127.
// - xterm and its followers (VTE, konsole, tmux, screen, foot, kitty):
//   CSI A-D/H/F, SS3 A-D/H/F/P-S, CSI 1;m X and CSI n;m ~ with the modifier
//   parameter m, CSI Z; the modifyOtherKeys form CSI 27;m;c ~.
// - Answers to the start query of terminal_modes.hpp that come in after its
//   wait (CSI ? flags u, CSI > 4 ; n m, CSI ? ... c), like every other
//   report, are dropped; so is a device control string (Esc P and a digit,
//   up to ST: the cursor style's answer).
// - VT220: CSI n ~ for the editing keys and F1-F12 (CSI 1~/4~ as Home/End).
// - The Linux console: CSI [A-[E for F1-F5, CSI G for the keypad's 5.
// - rxvt: CSI a-d and SS3 a-d, CSI 7~/8~, and the $ ^ @ endings for Shift,
//   Ctrl and Ctrl-Shift.
// - The kitty keyboard protocol's CSI c;m u form (also xterm's
//   formatOtherKeys), which is how Ctrl-Pause arrives as Ctrl-Break.
// - Alt sent as an Esc prefix, in front of any of the above.
// - A line BREAK marked by the tty driver (PARMRK: 0xFF 0x00 0x00) as
//   Ctrl-Break.
// An Esc not followed by more bytes within the timeout is the Esc key. A
// sequence it does not know, or one that is cut short or malformed, is
// consumed whole and dropped; the bytes after it decode as usual.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "console/key.hpp"

namespace crform::platform {

struct TerminalKeyOptions {
  // The termios VERASE byte: what the terminal's Backspace key sends.
  std::uint8_t eraseByte = 0x7F;
  // How long an Esc, or the start of a sequence, waits for the rest.
  int escapeTimeoutMs = 25;
  // The terminal's key mode sends Ctrl-H as a sequence of its own, so a
  // 0x08 that is not the erase byte can only be Ctrl-Backspace.
  bool ctrlHTold = false;
  // Bytes read from the terminal before the decoder was made (while the
  // start query was answered): decoded first, as if they had just arrived.
  std::string readAhead = {};
};

class TerminalKeyDecoder {
 public:
  using Options = TerminalKeyOptions;

  explicit TerminalKeyDecoder(Options options = {});

  // Bytes read from the terminal at time nowMs (a monotonic millisecond count).
  void feed(std::string_view bytes, std::int64_t nowMs);
  // Tells the time: a pending incomplete sequence whose deadline has passed is resolved.
  void tick(std::int64_t nowMs);
  // The next decoded key, taken out.
  std::optional<Key> next();
  bool hasKey() const;
  // When a pending prefix must be resolved; nothing when no bytes wait.
  std::optional<std::int64_t> deadline() const;
  // Drops pending bytes and decoded keys.
  void clear();

 private:
  void decode(bool timedOut);
  void resolveIfDue(std::int64_t nowMs);

  Options options_;
  std::string pending_;    // bytes of a sequence not yet complete
  bool skipping_ = false;  // inside an overlong sequence being thrown away
  std::int64_t lastByteMs_ = 0;
  std::deque<Key> keys_;
};

}  // namespace crform::platform
