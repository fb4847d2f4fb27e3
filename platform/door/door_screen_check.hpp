#pragma once
// Before the title: what the caller's screen is. The door asks the client
//
//   CSI 255 ; 255 H   the cursor to the far corner (a client stops it at
//                     its last row and column)
//   CSI 6 n           where it is now: the answer CSI row ; column R is the
//                     screen's size, and that the client speaks ANSI at all
//   CSI c             who it is: CTerm (SyncTERM) answers
//                     CSI = 67;84;101;114;109;major;minor c, kept whole for
//                     the choice of ANSI music (ansi_music.hpp)
//
// and, with --charset auto, between the first two (kScreenAndCharsetQuestion): on the
// bottom row's first column, CSI 6 n, one character in UTF-8 (─, U+2500:
// three bytes), CSI 6 n again; after CSI c the cells it took are blanked.
// A UTF-8 terminal moves one column for it (two where it draws box
// characters wide), a code page 437 one three, one for each byte; so does a
// UTF-8 terminal behind a BBS that re-encodes the door's code page 437, as
// that BBS then wants. It all goes in one write, so the check takes no
// round trip more.
//
// and waits for the answers, read by the key decoder (terminal_keys.hpp) as
// it reads the local start query's, at most kAnswerWaitMs (a caller is
// across a network), less once the position is in: the device attributes
// come right behind it where the client answers them at all. Keys typed
// meanwhile stay in the decoder for the run.
//
// Then:
// - A caller whose drop file says ASCII is not asked; one who answers
//   nothing gets the same: one plain line, kNeedsAnsi, and the door ends.
// - A screen smaller than 80x25 (a 24-line client, a status line shown)
//   gets the local mode's message about the size (the renderer's, drawn on
//   the rows and columns the caller has) and under it kTooSmallKeys: any key
//   asks again (the caller may have made the window larger or hidden the
//   status line), G goes on at the caller's own risk, Q, Esc, Ctrl-C or
//   Ctrl-Break leaves.
// - A client that answers but does not say a size a screen can have (a
//   position of row 1 or column 1: the far-corner move was not followed;
//   0;0 and an empty report read as 1;1) is taken at the size telnet's NAWS
//   told, if that is one, and otherwise as 80x25: it speaks ANSI, so the
//   door does not refuse it, and a message about a size it never had would
//   show the caller one letter.
// - Otherwise the door goes on to the title.
//
// What the answers say about the client beside its size:
// - Its screen shows UTF-8 (ScreenCheck::utf8): the probe moved the cursor
//   one column or two; the door then draws the local mode's UTF-8 glyphs.
//   Any other answer, or none, is code page 437, as before.
// - Its Delete key sends 0x7F, its Backspace 0x08, as DOS clients do
//   (ScreenCheck::deleteSendsDel): CTerm (SyncTERM in its default), and a
//   client that answers no device attributes at all (qodem 1.0.1 answers
//   CSI c with a CSI ? cut short; ANSI.SYS-style clients answer CSI 6 n
//   only). Every terminal of the VT family answers CSI ? ... c, and sends
//   0x7F for Backspace, CSI 3 ~ for Delete and 0x08 for Ctrl-H (a telnet
//   or ssh caller in xterm, VTE, PuTTY, the Linux console, tmux): for those
//   0x7F stays Backspace. Told by the answer, not by the keys: a VT
//   caller's Ctrl-H sends 0x08 too, and must not turn Backspace into Delete.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/door/caller_charset.hpp"
#include "platform/door/door_line.hpp"
#include "platform/terminal/terminal_caps.hpp"
#include "platform/terminal/terminal_glyphs.hpp"
#include "platform/terminal/terminal_keys.hpp"

namespace crform::platform::door {

inline constexpr std::string_view kScreenQuestion = "\x1b[255;255H\x1b[6n\x1b[c";
// The screen question with the charset's: the size, the probe, who it is,
// and the probe's cells blanked (three: a code page 437 client drew three).
inline constexpr std::string_view kScreenAndCharsetQuestion =
    "\x1b[255;255H\x1b[6n\x1b[255;1H\x1b[6n\xe2\x94\x80\x1b[6n\x1b[c\x1b[255;1H   ";
inline constexpr int kAnswerWaitMs = 3000;
// How long the device attributes are waited for once the position is in.
inline constexpr int kAttributesAfterPositionMs = 300;

inline constexpr std::string_view kNeedsAnsi = "This application needs an ANSI terminal.";
inline constexpr std::string_view kTooSmallKeys =
    "Press a key to look again, G to go on anyway, or Q to leave.";

// What the client answered.
struct CallerAnswers {
  bool answered = false;            // a position or device attributes came
  TerminalSize position;            // where the far corner took the cursor; zeros: not said
  bool attributesAnswered = false;  // device attributes came, in any form
  std::string deviceAttributes;     // CTerm's answer whole; empty for any other
  // How many columns the probe's character moved the cursor; nothing when
  // not asked or not both its positions came.
  std::optional<int> probeColumns;

  // What the answers say (see above).
  bool showsUtf8() const { return probeColumns == 1 || probeColumns == 2; }
  bool deleteSendsDel() const { return !attributesAnswered || !deviceAttributes.empty(); }
};

// Asks the question on line (with the charset's, probe) and waits at most
// waitMs for the answers.
CallerAnswers askCallerScreen(TerminalLine& line, TerminalKeyDecoder& decoder, bool probe = false,
                              int waitMs = kAnswerWaitMs);

struct ScreenCheck {
  enum class Verdict : std::uint8_t {
    fits,     // 80x25 or more (or a client that does not say a size it can have)
    goOn,     // smaller, and the caller chose to go on
    leave,    // smaller, and the caller chose to leave
    notAnsi,  // the drop file says ASCII, or the client answered nothing
    ended,    // the caller hung up, a stop request came, or the time ran out
  };
  Verdict verdict = Verdict::fits;
  std::string deviceAttributes;
  bool utf8 = false;            // draw in UTF-8 (--charset utf8, or the probe said so)
  bool deleteSendsDel = false;  // the client's 0x7F is Delete (see above)
};

// The whole check, with its messages, as described above. asciiCaller: the
// drop file says ASCII. untilMs: when the caller's time (or idleness) runs
// out, on monotonicMs()'s clock; -1: no limit. charset: --charset (cp437
// and utf8 ask nothing about it).
ScreenCheck checkCallerScreen(DoorLine& line, bool asciiCaller, TerminalKeyDecoder& decoder,
                              const TerminalCapabilities& caps, const GlyphSet& glyphs,
                              std::int64_t untilMs = -1,
                              CallerCharset charset = CallerCharset::cp437);

}  // namespace crform::platform::door
