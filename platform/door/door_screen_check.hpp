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

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/door/door_line.hpp"
#include "platform/terminal/terminal_caps.hpp"
#include "platform/terminal/terminal_glyphs.hpp"
#include "platform/terminal/terminal_keys.hpp"

namespace crform::platform::door {

inline constexpr std::string_view kScreenQuestion = "\x1b[255;255H\x1b[6n\x1b[c";
inline constexpr int kAnswerWaitMs = 3000;
// How long the device attributes are waited for once the position is in.
inline constexpr int kAttributesAfterPositionMs = 300;

inline constexpr std::string_view kNeedsAnsi = "This application needs an ANSI terminal.";
inline constexpr std::string_view kTooSmallKeys =
    "Press a key to look again, G to go on anyway, or Q to leave.";

// What the client answered.
struct CallerAnswers {
  bool answered = false;         // a position or device attributes came
  TerminalSize position;         // where the far corner took the cursor; zeros: not said
  std::string deviceAttributes;  // CTerm's answer whole; empty for any other
};

// Asks the question on line and waits at most waitMs for the answers.
CallerAnswers askCallerScreen(TerminalLine& line, TerminalKeyDecoder& decoder,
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
};

// The whole check, with its messages, as described above. asciiCaller: the
// drop file says ASCII. untilMs: when the caller's time (or idleness) runs
// out, on monotonicMs()'s clock; -1: no limit.
ScreenCheck checkCallerScreen(DoorLine& line, bool asciiCaller, TerminalKeyDecoder& decoder,
                              const TerminalCapabilities& caps, const GlyphSet& glyphs,
                              std::int64_t untilMs = -1);

}  // namespace crform::platform::door
