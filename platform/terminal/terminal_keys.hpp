#pragma once
// Turns the bytes a terminal sends for key presses into the console's keys:
// character codes 1-255, extended keys with their PC keyboard scan codes, and
// Ctrl-Break. A pure object: bytes and the time they arrived go in, keys come
// out; it never reads a file descriptor and never sleeps.
//
// What it understands (the tables in terminal_dialects.cpp and
// terminal_pc_keys.cpp hold the details):
// - Plain bytes: ASCII and control codes as themselves (CR is Enter 13, LF is
//   Ctrl-Enter 10, NUL is Ctrl-2), the termios erase byte as Backspace 8;
//   other text as UTF-8, mapped to its code page 437 code (characters
//   without one are dropped); the glyph of a control code (♪ for 13, ☺ for
//   1, ⌂ for 127) is that code typed as a glyph (Key::glyph), never the
//   key. Of 0x08 and 0x7F, the one that is not the erase byte: 0x7F
//   beside an erase byte of 0x08 is Ctrl-Backspace 127; 0x08 is what
//   xterm and most others send for Ctrl-H and Ctrl-Backspace
//   alike, so it is Backspace 8 (Ctrl-H deletes, as on a PC), except where
//   the terminal's key mode sends Ctrl-H as a sequence of its own
//   (ctrlHTold): there 0x08 is Ctrl-Backspace 127.
// - xterm and its followers (VTE, konsole, tmux, screen, foot, kitty):
//   CSI A-D/H/F, SS3 A-D/H/F/P-S, CSI 1;m X and CSI n;m ~ with the modifier
//   parameter m, CSI Z; the modifyOtherKeys form CSI 27;m;c ~.
// - A terminal's answers are never keys. Those the start query asks for
//   (terminal_start_query.hpp) come out as answers of their own, where the
//   decoder is told to keep them (keepAnswers), and are dropped otherwise:
//   the device attributes CSI ? ... c, the kitty protocol's flags
//   CSI ? flags u, xterm's modifyOtherKeys level CSI > 4 ; n m, and the
//   cursor style's DECRQSS answer DCS 1 $ r n SP q ST, XTVERSION's
//   DCS > | text ST. Every other report (a CSI with a private marker
//   < = > ?, also with intermediates, such as DECRPM's CSI ? n ; m $ y) and
//   every other device control string (Esc P and a parameter or
//   intermediate byte other than a space) is dropped whole, and so is
//   every operating system command (Esc ] and a digit: the colour and
//   clipboard answers that another program may have asked for). A string
//   runs to ST (Esc \\), BEL, an Esc that begins something else (read
//   afresh), or CAN or SUB; it is read as it comes, however long (an
//   answer's body is read from its first 256 bytes: a 10,000-byte XTVERSION
//   answer is still the answer), and it waits for its rest as an Esc does.
// - Strings whose introducer is also an Alt key's bytes: Esc ] and any
//   other byte (xterm's title and icon reports), SOS Esc X, PM Esc ^, APC
//   Esc _ (kitty's graphics answers). A terminal writes a string at once,
//   so one whose end (BEL, ST) came in the same read is dropped whole;
//   without it, the bytes are the Alt key and the keys after it.
// - 8-bit C1 controls, where they cannot be UTF-8 text: a byte 0x80-0x9F
//   where a character begins (a continuation byte with no lead; one that
//   broke off the character before it goes with that character), and the
//   UTF-8 of U+0080-U+009F, which is no text. CSI 0x9B and SS3 0x8F read
//   as their 7-bit forms (answers as answers), DCS 0x90, OSC 0x9D, SOS
//   0x98, PM 0x9E and APC 0x9F open strings (ended also by 0x9C where an
//   8-bit byte began them, by its UTF-8 in any), the others are dropped.
//   Inside a character (ě is C4 9B) they are its bytes. Not for a BBS
//   caller: there 0x80-0x9F are code page 437 characters.
// - The X10 mouse report (CSI M and three bytes in the same read: a mouse
//   mode another program left on) is dropped whole; CSI M with less behind
//   it is st's Ctrl-Delete.
// - VT220: CSI n ~ for the editing keys and F1-F12 (CSI 1~/4~ as Home/End).
// - st outside keypad-transmit mode: CSI 4 h Insert, CSI P Delete (and their
//   Shift and Ctrl forms CSI 4 l, CSI L, CSI 2 K, CSI M; CSI 2 J, CSI K,
//   CSI J for Home and End). In transmit mode (smkx) it sends the VT220's.
// - The Linux console: CSI [A-[E for F1-F5, CSI G for the keypad's 5.
// - rxvt: CSI a-d and SS3 a-d, CSI 7~/8~, and the $ ^ @ endings for Shift,
//   Ctrl and Ctrl-Shift.
// - The kitty keyboard protocol's CSI c;m u form (also xterm's
//   formatOtherKeys), which is how Ctrl-Pause arrives as Ctrl-Break.
// - Alt sent as an Esc prefix, in front of any of the above.
// - A line BREAK marked by the tty driver (PARMRK: 0xFF 0x00 0x00) as
//   Ctrl-Break.
// An Esc not followed by more bytes within the timeout is the Esc key
// (while the start query's answers are outstanding, see kAnswerPieceWaitMs,
// an answer's prefix waits longer). A
// sequence it does not know, or one that is cut short or malformed, is
// consumed whole and dropped; the bytes after it decode as usual.
//
// A BBS caller (bbsClient, the door's profile) types through a client that
// speaks ANSI-BBS in code page 437. For it the decoder takes, beside all of
// the above:
// - ANSI-BBS as CTerm (SyncTERM), qodem and icy_term send it: CSI @ Insert,
//   CSI K End, CSI V PgUp, CSI U PgDn (CSI H Home, CSI A-D, CSI 11~ to 24~
//   and their ;m forms, CSI Z are read as everywhere); qodem's and SyncTERM
//   1.x's SS3 t F5 (the VT100 keypad's 4 otherwise: no BBS asks for the
//   application keypad); icy_term's CSI O P to CSI O T, F1-F5.
// - "Doorway" mode (SyncTERM's, also ANSI.SYS-style clients): NUL and a PC
//   scan code is the extended key with that scan code, any code 1-255, the
//   same key the local mode gives (NUL 0x48 Up, NUL 0x3B F1, NUL 0x85 F11,
//   NUL 0x73 Ctrl-Left). A NUL that no byte follows within the timeout is
//   Ctrl-2, as locally; NUL NUL is Ctrl-2 and a NUL read afresh.
// - Enter as CR, CR LF or CR NUL: one Enter each. The LF or NUL may come in
//   the next read, within the timeout after the CR (a NUL only as the whole
//   of that read: a NUL with more bytes behind it is a doorway key). A lone
//   LF stays Ctrl-Enter.
// - 0x08 is Backspace. 0x7F is Backspace too, whatever the erase byte (a
//   telnet client in a Linux terminal sends it for Backspace, and so does
//   every terminal of the VT family), except for a client that sends 0x08
//   for Backspace and 0x7F for Delete, as DOS did (deleteSendsDel): qodem
//   (in doorway mode), SyncTERM in its default; there 0x7F is Delete. Which
//   client it is the door learns at its screen check (door_screen_check.hpp).
//   CSI 3 ~ and doorway's NUL 0x53 are Delete either way.
// - Bytes from 0x80 up: a valid UTF-8 sequence (a caller whose terminal is
//   UTF-8, with nothing between that re-encodes) is the character it
//   encodes, as locally: its code page 437 code, a control code's glyph as
//   Key::glyph, and Ctrl-G (the bell) where code page 437 has none. A cut
//   sequence waits for its rest as an Esc does. Every other byte from 0x80
//   up is the code page 437 character it is, and a data 0xFF (0xFF 0xFF
//   from the door's line) is character 255.
// - While the answers are kept (keepAnswers), CSI row ; column R is a
//   cursor position report (TerminalAnswer::Kind::cursorPosition), never a
//   key. Otherwise it is read as locally: CSI 1 ; m R is F3 with the
//   modifiers m, other rows are dropped. (The door asks for the position
//   only while it waits for the answer, after moving the cursor to the far
//   corner, so an answer never has row 1 on a real screen.)
// - The escape timeout is at least kRemoteEscapeTimeoutMs: on a remote line
//   the bytes of one key can arrive in two TCP segments.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "console/key.hpp"
#include "platform/terminal/terminal_answers.hpp"

namespace crform::platform {

struct TerminalKeyOptions {
  // The termios VERASE byte: what the terminal's Backspace key sends.
  std::uint8_t eraseByte = 0x7F;
  // How long an Esc, or the start of a sequence, waits for the rest.
  int escapeTimeoutMs = 25;
  // The terminal's key mode sends Ctrl-H as a sequence of its own, so a
  // 0x08 that is not the erase byte can only be Ctrl-Backspace.
  bool ctrlHTold = false;
  // The terminal's answers are kept for nextAnswer() (while the start query
  // waits for them); otherwise they are dropped as they are read.
  bool keepAnswers = false;
  // The bytes come from a BBS caller's client (see above): its key forms,
  // doorway mode, code page 437 text, the longer escape timeout.
  bool bbsClient = false;
  // With bbsClient: the client sends 0x08 for Backspace and 0x7F for
  // Delete, so 0x7F is Delete.
  bool deleteSendsDel = false;
};

// The least escape timeout for a BBS caller. A sequence's bytes leave the
// client in one write, but a remote line can split them across TCP segments
// that arrive some tens of milliseconds apart (more on a busy or bridged
// path); 150 ms covers that and still lets a lone Esc act at once to a
// person (vim's ttimeoutlen is 100 ms, tmux's escape-time was 500 ms).
inline constexpr int kRemoteEscapeTimeoutMs = 150;

// While the start query's answers are outstanding (from setKeepAnswers(true)
// until the device attributes are read), a cut answer is still an answer:
// a prefix that only an answer begins with (CSI with a private marker, a
// device control string, an operating system command) waits this long for
// its rest, and Esc, CSI, DCS or OSC alone at least kRemoteEscapeTimeoutMs.
// A link (ssh, a slow terminal) may split an answer with gaps of hundreds
// of milliseconds; no key begins so, so no key waits for it.
inline constexpr int kAnswerPieceWaitMs = 1000;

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
  // How many decoded keys wait to be taken.
  std::size_t keyCount() const { return keys_.size(); }
  // The next answer kept (see keepAnswers), taken out.
  std::optional<TerminalAnswer> nextAnswer();
  // From now on (the terminal's key mode is on) a lone 0x08 is read as
  // ctrlHTold says; keys already decoded stay as they are.
  void setCtrlHTold(bool told) { options_.ctrlHTold = told; }
  // From now on 0x7F from a BBS caller is Delete (see deleteSendsDel).
  void setDeleteSendsDel(bool del) { options_.deleteSendsDel = del; }
  // Keeps the answers from now on, or drops them (and those kept so far).
  // Keeping them also makes them outstanding (kAnswerPieceWaitMs) until
  // the device attributes are read; dropping them does not end that.
  void setKeepAnswers(bool keep);
  // No answer is awaited any more (a door's screen check is over): a prefix
  // only an answer begins with waits the escape timeout again, so a key
  // typed after a client's cut answer is a key.
  void endOutstandingAnswers() { answersOutstanding_ = false; }
  // When a pending prefix must be resolved; nothing when no bytes wait.
  std::optional<std::int64_t> deadline() const;
  // Drops pending bytes, decoded keys and kept answers.
  void clear();

 private:
  void decode(bool timedOut);
  void resolveIfDue(std::int64_t nowMs);
  // How long the pending bytes wait for their rest.
  int pendingTimeoutMs() const;

  // A control string begun and not yet ended: its bytes are read as they
  // come (never kept whole), its body kept as far as an answer needs.
  struct OpenString {
    char introducer;  // 'P' DCS, ']' OSC, 'X' SOS, '^' PM, '_' APC
    bool rawC1;       // begun by an 8-bit byte
    std::string body;
  };

  Options options_;
  std::string pending_;    // bytes of a sequence not yet complete
  bool skipping_ = false;  // inside an overlong sequence being thrown away
  std::optional<OpenString> string_;
  bool answersOutstanding_ = false;
  std::int64_t lastByteMs_ = 0;
  // When a BBS caller's CR ended the bytes read (its LF or NUL may follow).
  std::optional<std::int64_t> crEnterMs_;
  std::deque<Key> keys_;
  std::deque<TerminalAnswer> answers_;
};

}  // namespace crform::platform
