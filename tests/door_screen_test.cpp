// The door's screen: the application's frames drawn by the one renderer
// through the ANSI-BBS profile, read back as bytes (only the sequences an
// ANSI-BBS client knows, no control byte as a glyph) and on the tests'
// emulator playing a client that wraps as soon as the last column is
// written, as CTerm does: what it shows, the bottom-right cell, what a
// second frame sends, and what the restore gives back.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/screens.hpp"
#include "console/cp437.hpp"
#include "platform/door/door_line.hpp"
#include "platform/door/door_screen_check.hpp"
#include "platform/signals/signals.hpp"
#include "platform/terminal/terminal_display.hpp"
#include "platform/terminal/terminal_profile.hpp"
#include "platform/terminal/terminal_renderer.hpp"
#include "platform/terminal/terminal_session.hpp"
#include "tests/child_process.hpp"
#include "tests/console_fixture.hpp"
#include "tests/door_caller.hpp"
#include "tests/pty_pair.hpp"
#include "tests/test_frames.hpp"
#include "tests/virtual_terminal.hpp"

namespace crform {
namespace {

using platform::GlyphSet;
using platform::TerminalProfile;
using platform::TerminalRenderer;
using testing::VirtualTerminal;

constexpr int kAnsiToTextMode[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A SyncTERM-class client on 80x25: code page 437 bytes, and the wrap as
// soon as column 80 is written.
VirtualTerminal bbsClient() {
  testing::VirtualTerminalOptions o;
  o.newlineGlitch = false;
  o.codePage437 = true;
  return VirtualTerminal(o);
}

// What the display sends as it takes the line, before the first frame.
std::string takingBytes(const TerminalProfile& p) {
  return p.caps.autowrapOff + p.caps.keypadTransmit + p.caps.keyModeOn;
}

// The title with its bottom-right cell written: a bright block on blue.
Frame titleWithCorner() {
  Frame f = testing::applicationScreens().title;
  f.cells.back() = Cell{0xDB, 14, 1, false};
  return f;
}

// What an ANSI-BBS client may be sent, sequence by sequence: CUP on the
// screen (its parameters of 1 left out or not), CUU, CUD, CUF, CUB, ED 2,
// EL, SGR 0, 1, 5, 30-37, 40-47, the cursor hidden or shown, autowrap off or
// on, and CR, LF and BS. Everything else is a control byte (none may go out
// as a glyph), DEL, or a sequence outside that list; each is reported.
std::vector<std::string> notAnsiBbs(std::string_view out) {
  std::vector<std::string> faults;
  auto number = [](std::string_view s, int low, int high) {
    if (s.empty() || s.size() > 3 || s.find_first_not_of("0123456789") != std::string_view::npos)
      return false;
    const int v = std::stoi(std::string(s));
    return v >= low && v <= high;
  };
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (c == 0x7F || (c < 0x20 && c != 0x1B && c != '\r' && c != '\n' && c != '\b')) {
      faults.push_back("byte " + std::to_string(c) + " at " + std::to_string(i));
      continue;
    }
    if (c != 0x1B) continue;
    if (i + 1 >= out.size() || out[i + 1] != '[') {
      faults.push_back("ESC without [ at " + std::to_string(i));
      continue;
    }
    std::size_t j = i + 2;
    while (j < out.size() &&
           (std::isdigit(static_cast<unsigned char>(out[j])) || out[j] == ';' || out[j] == '?'))
      ++j;
    if (j >= out.size()) {
      faults.emplace_back("cut sequence");
      break;
    }
    const std::string_view params = out.substr(i + 2, j - i - 2);
    const char final = out[j];
    const std::string seq = "CSI " + std::string(params) + final;
    bool ok = false;
    if (final == 'H') {
      const std::size_t semi = params.find(';');
      const std::string_view row = params.substr(0, semi);
      const std::string_view column =
          semi == std::string_view::npos ? std::string_view() : params.substr(semi + 1);
      ok = (row.empty() || number(row, 1, 25)) && (column.empty() || number(column, 1, 80)) &&
           (semi == std::string_view::npos || !column.empty());
    } else if (final == 'A' || final == 'B' || final == 'C' || final == 'D') {
      ok = params.empty() || number(params, 1, 80);
    } else if (final == 'J') {
      ok = params == "2";
    } else if (final == 'K') {
      ok = params.empty() || params == "0";
    } else if (final == 'm') {
      ok = !params.empty();
      std::size_t from = 0;
      while (ok && from <= params.size()) {
        std::size_t to = params.find(';', from);
        if (to == std::string_view::npos) to = params.size();
        const std::string_view p = params.substr(from, to - from);
        ok = p == "0" || p == "1" || p == "5" || number(p, 30, 37) || number(p, 40, 47);
        from = to + 1;
      }
    } else if (final == 'h' || final == 'l') {
      ok = params == "?25" || params == "?7";
    }
    if (!ok) faults.push_back(seq);
    i = j;
  }
  return faults;
}

// Every cell of the client shows the frame: the byte's code page 437 glyph
// (a control byte's stand-in), its colour (the bright half as bold), its
// background, blink.
void expectShows(const VirtualTerminal& vt, const Frame& frame) {
  EXPECT_TRUE(vt.unknown.empty()) << vt.unknown.front();
  EXPECT_EQ(vt.scrolls, 0);
  int mismatches = 0;
  for (int r = 1; r <= 25 && mismatches < 5; ++r) {
    for (int c = 1; c <= 80 && mismatches < 5; ++c) {
      const Cell& want = frame.at(r, c);
      const testing::TerminalCell& got = vt.at(r, c);
      const std::string glyph =
          cp437::utf8(cp437::toUnicode(GlyphSet::printableCodePage437(want.character)));
      auto isBlank = [](const std::string& g) { return g == " " || g == "\u00A0"; };
      const bool blank = isBlank(glyph);
      const int colour =
          got.foreground < 0 ? -1 : kAnsiToTextMode[got.foreground & 7] + (got.bold ? 8 : 0);
      const bool ok = (got.glyph == glyph || (blank && isBlank(got.glyph))) &&
                      (blank || (got.blink == want.blink && colour == (want.foreground & 15))) &&
                      got.background == kAnsiToTextMode[want.background & 7];
      if (!ok) {
        ++mismatches;
        ADD_FAILURE() << "row " << r << " column " << c << ": shows '" << got.glyph << "' colour "
                      << colour << " bg " << got.background << (got.blink ? " blink" : "")
                      << ", wants '" << glyph << "' colour " << int(want.foreground) << " bg "
                      << int(want.background) << (want.blink ? " blink" : "");
      }
    }
  }
}

TEST(DoorScreen, ProfileIsFixedAnsiBbs) {
  const TerminalProfile p = TerminalProfile::forAnsiBbs();
  EXPECT_EQ(p.keyMode, platform::KeyMode::none);
  EXPECT_FALSE(p.questions.any()) << "nothing is asked of a caller's client at start";
  EXPECT_TRUE(p.caps.setCursorStyle.empty()) << "no DECSCUSR: the cursor's shape is left alone";
  EXPECT_EQ(takingBytes(p), "\x1b[?7l");
  EXPECT_EQ(TerminalRenderer(p.caps, p.glyphs).bellSequence(), "\a");
}

// The title, the menu and cursor shapes, drawn whole and as changes, and the
// restore: every byte is one an ANSI-BBS client knows.
TEST(DoorScreen, SendsOnlyAnsiBbsSequences) {
  const TerminalProfile p = TerminalProfile::forAnsiBbs();
  TerminalRenderer renderer(p.caps, p.glyphs);
  const testing::ApplicationScreens s = testing::applicationScreens();
  Frame underline = s.menu;
  underline.shape = CursorShape::underline;
  Frame half = s.menu;
  half.shape = CursorShape::halfBlock;
  Frame hidden = s.title;
  hidden.shape = CursorShape::hidden;
  std::string out = takingBytes(p);
  for (const Frame& f : {s.title, s.menu, underline, half, hidden, s.menu})
    out += renderer.render(f, {25, 80});
  out += renderer.render(titleWithCorner(), {25, 80});
  out += renderer.render(s.menu, {24, 80});  // the too-small message
  // The restore may end the row the cursor is on (CR LF, which every
  // client takes), so that what the BBS shows next starts a line of its own.
  std::string restore = renderer.restoreSequence();
  if (const std::size_t at = restore.find("\r\n"); at != std::string::npos) restore.erase(at, 2);
  out += restore;
  for (const std::string& fault : notAnsiBbs(out)) ADD_FAILURE() << fault;
  // The checker itself finds what is not allowed.
  EXPECT_EQ(notAnsiBbs("\x1b[38;5;1m\x1b[2 q\x1b[26;1H\x0e\x7f\x1b(0").size(), 6u);
}

TEST(DoorScreen, ClientShowsTheFrameAndTheCornerNeverScrolls) {
  const TerminalProfile p = TerminalProfile::forAnsiBbs();
  const Frame frame = titleWithCorner();
  TerminalRenderer renderer(p.caps, p.glyphs);
  const std::string first = renderer.render(frame, {25, 80});
  VirtualTerminal vt = bbsClient();
  vt.feed(takingBytes(p) + first);
  expectShows(vt, frame);
  EXPECT_EQ(vt.at(25, 80).glyph, "█");
  EXPECT_EQ(vt.rowText(12), std::string(23, ' ') + "QUiCKSAND COURiER APPLiCATiON");

  // The same bytes without autowrap switched off first: the client scrolls,
  // so the emulator would show the fault.
  VirtualTerminal wrapping = bbsClient();
  wrapping.feed(first);
  EXPECT_EQ(wrapping.scrolls, 1);
}

// A second frame sends only the cells that changed: one typed character,
// then a whole new screen.
TEST(DoorScreen, SecondFrameSendsOnlyWhatChanged) {
  const TerminalProfile p = TerminalProfile::forAnsiBbs();
  const testing::ApplicationScreens s = testing::applicationScreens();
  TerminalRenderer renderer(p.caps, p.glyphs);
  VirtualTerminal vt = bbsClient();
  vt.feed(takingBytes(p) + renderer.render(s.menu, {25, 80}));
  // The clear fills the screen with blanks; each other cell is written once
  // (and a blank between two of them sent again where that is shorter than
  // a move).
  int glyphs = 0;
  for (const Cell& c : s.menu.cells) glyphs += c.character != ' ';
  ASSERT_EQ(vt.cellsChanged, glyphs);
  expectShows(vt, s.menu);

  Frame typed = s.menu;
  Cell& at = typed.cells[TextScreen::cellIndex(s.menu.cursor.row, s.menu.cursor.column)];
  at.character = '1';
  ++typed.cursor.column;
  vt.cellsWritten = 0;
  const std::string one = renderer.render(typed, {25, 80});
  vt.feed(one);
  expectShows(vt, typed);
  // The character, and the blank under the cursor with its own colours.
  EXPECT_LE(vt.cellsWritten, 2);
  EXPECT_LT(one.size(), 40u);
  EXPECT_EQ(vt.clears, 1);

  int differing = 0;
  for (std::size_t i = 0; i < typed.cells.size(); ++i)
    differing += typed.cells[i] != s.title.cells[i];
  vt.cellsChanged = 0;
  const std::string change = renderer.render(s.title, {25, 80});
  vt.feed(change);
  expectShows(vt, s.title);
  EXPECT_LE(vt.cellsChanged, differing + 1);
  // The change goes the cheaper way: its cells, or (here) a clear and the
  // title's few characters; never more than drawing the title afresh.
  TerminalRenderer fresh(p.caps, p.glyphs);
  EXPECT_LE(change.size(), fresh.render(s.title, {25, 80}).size());
}

// Frames that change a few cells at a time (characters, colours, blink,
// runs of blanks), with the cursor shown in a new place each time: the
// client shows every frame and the cursor where it belongs, whether its
// ED 2 homes the cursor or not, and only ANSI-BBS sequences go out.
TEST(DoorScreen, ClientShowsEveryFrameOfRandomChanges) {
  for (const bool homes : {false, true}) {
    SCOPED_TRACE(homes ? "ED 2 homes" : "ED 2 keeps the cursor");
    const TerminalProfile p = TerminalProfile::forAnsiBbs();
    TerminalRenderer renderer(p.caps, p.glyphs);
    testing::VirtualTerminalOptions o;
    o.newlineGlitch = false;
    o.codePage437 = true;
    o.eraseDisplayHomes = homes;
    VirtualTerminal vt(o);
    Frame frame = testing::allGlyphsAllColours(true);
    std::string out = takingBytes(p) + renderer.render(frame, {25, 80});
    vt.feed(out);
    expectShows(vt, frame);
    std::mt19937 random(25);
    for (int step = 0; step < 80 && !HasFailure(); ++step) {
      const int changes = 1 + static_cast<int>(random() % 30);
      for (int n = 0; n < changes; ++n) {
        const std::size_t at = random() % frame.cells.size();
        // Now and then a run of blanks to the end of a row or a whole row.
        const std::size_t length = random() % 4 == 0 ? 80 - at % 80 : 1;
        const int colour = static_cast<int>(random() % 32);
        const auto character = static_cast<std::uint8_t>(length > 1 ? ' ' : random() % 256);
        for (std::size_t k = 0; k < length; ++k) {
          frame.cells[at + k] =
              Cell{character, static_cast<std::uint8_t>(colour & 15), 0, colour >= 16};
        }
      }
      if (step % 10 == 9) frame.cells.fill(Cell{' ', 7, 0, false});  // a cleared screen
      frame.shape = step % 3 == 0 ? CursorShape::hidden : CursorShape::underline;
      frame.cursor = {1 + static_cast<int>(random() % 25), 1 + static_cast<int>(random() % 81)};
      const std::string bytes = renderer.render(frame, {25, 80});
      out += bytes;
      vt.feed(bytes);
      expectShows(vt, frame);
      if (frame.shape != CursorShape::hidden) {
        EXPECT_EQ(vt.row(), frame.cursor.row) << "step " << step;
        EXPECT_EQ(vt.column(), std::min(frame.cursor.column, 80)) << "step " << step;
      }
    }
    for (const std::string& fault : notAnsiBbs(out)) ADD_FAILURE() << fault;
  }
}

TEST(DoorScreen, RestoreGivesAutowrapBackAndShowsTheCursor) {
  const TerminalProfile p = TerminalProfile::forAnsiBbs();
  TerminalRenderer renderer(p.caps, p.glyphs);
  Frame hidden = titleWithCorner();
  hidden.shape = CursorShape::hidden;
  VirtualTerminal vt = bbsClient();
  vt.feed(takingBytes(p) + renderer.render(hidden, {25, 80}));
  ASSERT_FALSE(vt.autoWrap());
  ASSERT_FALSE(vt.cursorVisible());
  vt.feed(renderer.restoreSequence());
  EXPECT_TRUE(vt.autoWrap());
  EXPECT_TRUE(vt.cursorVisible());
  EXPECT_EQ(vt.scrolls, 0);
  vt.feed("X");  // what the BBS prints next has no colours of ours
  const testing::TerminalCell& x = vt.at(vt.row(), vt.column() - 1);
  EXPECT_EQ(x.glyph, "X");
  EXPECT_EQ(x.foreground, -1);
  EXPECT_EQ(x.background, -1);
  EXPECT_FALSE(x.bold || x.blink);
}

// Every byte 0x00-0xFF in every colour: no control byte and no DEL goes out,
// every byte from 0x80 up goes out as itself, once per cell that shows it
// (the cells that hold it, and the control bytes that stand in as it); the
// blank 0xFF at most that often, since the clear may have drawn its cells.
TEST(DoorScreen, EveryByteGoesOutAsItselfOrAPrintableStandIn) {
  const Frame f = testing::allGlyphsAllColours(true);
  const TerminalProfile p = TerminalProfile::forAnsiBbs();
  TerminalRenderer renderer(p.caps, p.glyphs);
  const std::string out = renderer.render(f, {25, 80});
  for (const std::string& fault : notAnsiBbs(out)) ADD_FAILURE() << fault;
  std::map<unsigned char, int> sent, held;
  for (char ch : out)
    if (static_cast<unsigned char>(ch) >= 0x80) ++sent[static_cast<unsigned char>(ch)];
  for (const Cell& c : f.cells) {
    const std::uint8_t shown = GlyphSet::printableCodePage437(c.character);
    if (shown >= 0x80) ++held[shown];
  }
  EXPECT_LE(sent[0xFF], held[0xFF]);
  sent.erase(0xFF);
  held.erase(0xFF);
  EXPECT_EQ(sent, held);
  VirtualTerminal vt = bbsClient();
  vt.feed(takingBytes(p) + out);
  expectShows(vt, f);
}

// The stand-ins: printable, and the shape each control byte's glyph has.
TEST(DoorScreen, ControlGlyphsShowAsTheNearestPrintableGlyph) {
  for (int b = 0; b < 256; ++b) {
    const std::uint8_t s = GlyphSet::printableCodePage437(static_cast<std::uint8_t>(b));
    EXPECT_TRUE(s >= 0x20 && s != 0x7F) << b;
    if (b >= 0x20 && b != 0x7F) {
      EXPECT_EQ(s, b);
    }
  }
  struct Case {
    std::uint8_t byte, sent;
  };
  const Case cases[] = {
      {0x00, ' '}, {0x07, 0xF9}, {0x08, 0xDB}, {0x09, 'o'}, {0x0A, 0xDB}, {0x0D, 'd'}, {0x0E, 'd'},
      {0x10, '>'}, {0x16, 0xDC}, {0x1A, '>'},  {0x1B, '<'}, {0x1C, 0xC0}, {0x1E, '^'}, {0x7F, '^'},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GlyphSet::printableCodePage437(c.byte), c.sent) << int(c.byte);
}

// The display on a real line: the bytes it writes from taking the line to
// giving it back, as the client sees them.
TEST(DoorScreen, DisplayTakesAndGivesBackTheLine) {
  testing::PtyPair pty;
  const TerminalProfile p = TerminalProfile::forAnsiBbs();
  const testing::ApplicationScreens s = testing::applicationScreens();
  const Frame corner = titleWithCorner();
  const int status = testing::inChild([&] {
    platform::signals::install();
    platform::TerminalSession session(pty.slave, false);
    if (!session.enterRawMode()) std::_Exit(3);
    {
      platform::TerminalDisplay display(session, p.caps, p.glyphs);
      display.show(corner);
      display.show(s.menu);
      display.bell();
    }
    session.restore();
  });
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const std::string sent = pty.output();
  ASSERT_TRUE(sent.starts_with("\x1b[?7l")) << "autowrap off before the first cell";
  std::string withoutBell = sent;
  ASSERT_EQ(std::erase(withoutBell, '\a'), 1u);
  for (const std::string& fault : notAnsiBbs(withoutBell)) ADD_FAILURE() << fault;
  VirtualTerminal vt = bbsClient();
  vt.feed(sent);
  EXPECT_EQ(vt.bells, 1);
  EXPECT_EQ(vt.scrolls, 0);
  EXPECT_TRUE(vt.autoWrap());
  EXPECT_TRUE(vt.cursorVisible());
  for (int r = 1; r <= 25; ++r) {
    std::string want;
    for (int c = 1; c <= 80; ++c)
      want +=
          cp437::utf8(cp437::toUnicode(GlyphSet::printableCodePage437(s.menu.at(r, c).character)));
    while (!want.empty() && want.back() == ' ') want.pop_back();
    EXPECT_EQ(vt.rowText(r), want) << "row " << r;
  }
}

// The screen check on a socket, against a client that answers with a given
// cursor position report (and CTerm's device attributes, so the wait ends
// at once): a report of a size no screen has is no size, and the door goes
// on as with a client that never said one; a real size too small still gets
// the message, on which this client presses Q.
TEST(DoorScreen, AnImpossibleSizeIsAnUnknownOne) {
  const std::string cterm = "\x1b[=67;84;101;114;109;1;316c";
  const std::string nawsWith = "\xff\xfb\x1f\xff\xfa\x1f";  // IAC WILL NAWS IAC SB NAWS
  const std::string nawsEnd = "\xff\xf0";
  const std::string doNaws = "\xff\xfd\x1f";
  using enum platform::door::ScreenCheck::Verdict;
  struct Case {
    const char* name;
    bool telnet;
    std::string answers;
    platform::door::ScreenCheck::Verdict verdict;
    const char* message;  // the size the message tells; nullptr: none shown
  };
  const Case cases[] = {
      {"1;1", false, "\x1b[1;1R" + cterm, fits, nullptr},
      {"0;0", false, "\x1b[0;0R" + cterm, fits, nullptr},
      {"both fields empty", false, "\x1b[;R" + cterm, fits, nullptr},
      {"an empty report", false, "\x1b[R" + cterm, fits, nullptr},
      {"one column", false, "\x1b[25;1R" + cterm, fits, nullptr},
      {"one row", false, "\x1b[1;80R" + cterm, fits, nullptr},
      {"80x24 is told", false, "\x1b[24;80R" + cterm, leave,
       "This one has 80 columns and 24 rows."},
      {"1;1 and NAWS 80x24: NAWS counts", true,
       nawsWith + std::string("\0P\0\x18", 4) + nawsEnd + "\x1b[1;1R" + cterm, leave,
       "This one has 80 columns and 24 rows."},
      {"1;1 and NAWS 1x1: no size", true,
       nawsWith + std::string("\0\1\0\1", 4) + nawsEnd + "\x1b[1;1R" + cterm, fits, nullptr},
  };
  const TerminalProfile p = TerminalProfile::forAnsiBbs();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    platform::door::OpenedLine opened = platform::door::DoorLine::onSocket(fds[0], c.telnet);
    ASSERT_TRUE(opened.line) << opened.error;
    ASSERT_EQ(::write(fds[1], c.answers.data(), c.answers.size()),
              static_cast<ssize_t>(c.answers.size()));
    // The client: reads all the door sends, presses Q once the message's
    // keys are on its screen, until the door's end of the line closes.
    std::string received;
    std::thread client([&] {
      bool pressed = false;
      char buffer[4096];
      for (;;) {
        pollfd in{fds[1], POLLIN, 0};
        if (::poll(&in, 1, 10000) != 1) return;
        const ssize_t n = ::read(fds[1], buffer, sizeof buffer);
        if (n <= 0) return;
        received.append(buffer, static_cast<std::size_t>(n));
        if (!pressed && received.find(platform::door::kTooSmallKeys) != std::string::npos) {
          pressed = true;
          (void)::write(fds[1], "q", 1);
        }
      }
    });
    platform::TerminalKeyDecoder decoder(p.keys);
    // A limit only so that a fault ends the check instead of the test run.
    const platform::door::ScreenCheck check = platform::door::checkCallerScreen(
        *opened.line, false, decoder, p.caps, p.glyphs, platform::monotonicMs() + 5000);
    opened.line.reset();
    client.join();
    ::close(fds[1]);
    EXPECT_EQ(check.verdict, c.verdict);
    EXPECT_EQ(check.deviceAttributes, cterm);
    if (c.verdict == fits) {
      EXPECT_EQ(received, std::string(platform::door::kScreenQuestion) + (c.telnet ? doNaws : ""));
    } else {
      EXPECT_NE(received.find(platform::door::kTooSmallKeys), std::string::npos);
    }
    if (c.message) {
      VirtualTerminal vt = bbsClient();
      vt.feed(received);
      bool shown = false;
      for (int r = 1; r <= 25; ++r) shown = shown || vt.rowText(r) == c.message;
      EXPECT_TRUE(shown) << "the message for the size told";
    }
  }
}

// The screen check against whole clients (the test caller, answering as
// its screen does): one whose screen shows UTF-8 and one that shows code
// page 437, each with the device attributes of a kind of client. The probe
// tells the two apart, the device attributes tell whether 0x7F is Delete,
// --charset cp437 and utf8 ask nothing, and the probe's cells are blank
// again once the check is done.
TEST(DoorScreen, TheCharsetProbeAndTheDeviceAttributesTellTheClient) {
  using platform::door::CallerCharset;
  const std::string cterm = "\x1b[=67;84;101;114;109;1;316c";
  const std::string vt220 = "\x1b[?62;22c";
  const testing::VirtualTerminalOptions utf8Terminal{.codePage437 = false,
                                                     .deviceAttributes = vt220};
  const testing::VirtualTerminalOptions syncterm{
      .newlineGlitch = false, .codePage437 = true, .deviceAttributes = cterm};
  // qodem answers CSI c with a CSI ? cut short: no device attributes.
  const testing::VirtualTerminalOptions qodem{
      .newlineGlitch = false, .codePage437 = true, .deviceAttributes = "\x1b[?"};
  const testing::VirtualTerminalOptions cp437Vt{
      .newlineGlitch = false, .codePage437 = true, .deviceAttributes = vt220};
  struct Case {
    const char* name;
    testing::VirtualTerminalOptions terminal;
    CallerCharset charset;
    bool utf8;
    bool deleteSendsDel;
    std::string_view question;
  };
  const std::string_view both = platform::door::kScreenAndCharsetQuestion;
  const std::string_view screenOnly = platform::door::kScreenQuestion;
  const Case cases[] = {
      {"a UTF-8 terminal (telnet in xterm)", utf8Terminal, CallerCharset::autoDetect, true, false,
       both},
      {"SyncTERM", syncterm, CallerCharset::autoDetect, false, true, both},
      {"qodem", qodem, CallerCharset::autoDetect, false, true, both},
      {"a code page 437 VT client", cp437Vt, CallerCharset::autoDetect, false, false, both},
      {"a UTF-8 terminal and --charset cp437", utf8Terminal, CallerCharset::cp437, false, false,
       screenOnly},
      {"SyncTERM and --charset utf8", syncterm, CallerCharset::utf8, true, true, screenOnly},
  };
  const TerminalProfile p = TerminalProfile::forAnsiBbs();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    platform::door::OpenedLine opened = platform::door::DoorLine::onSocket(fds[0], false);
    ASSERT_TRUE(opened.line) << opened.error;
    const std::unique_ptr<testing::Caller> caller =
        testing::Caller::onDescriptor(fds[1], {.terminal = c.terminal}, true);
    std::atomic<bool> checked = false;
    std::thread client([&] {
      while (!checked && caller->pump(20) != testing::Caller::Read::ended) {
      }
    });
    platform::TerminalKeyDecoder decoder(p.keys);
    const std::int64_t start = platform::monotonicMs();
    const platform::door::ScreenCheck check = platform::door::checkCallerScreen(
        *opened.line, false, decoder, p.caps, p.glyphs, start + 5000, c.charset);
    const std::int64_t took = platform::monotonicMs() - start;
    checked = true;
    client.join();
    opened.line.reset();
    ASSERT_TRUE(caller->waitForEnd());
    std::cout << c.name << ": the screen check took " << took << " ms\n";
    EXPECT_EQ(check.verdict, platform::door::ScreenCheck::Verdict::fits);
    EXPECT_EQ(check.utf8, c.utf8);
    EXPECT_EQ(check.deleteSendsDel, c.deleteSendsDel);
    EXPECT_EQ(caller->received(), c.question);
    EXPECT_EQ(caller->row(25), "") << "the probe's cells blanked";
    EXPECT_EQ(caller->screen().scrolls, 0);
    EXPECT_TRUE(decoder.next() == std::nullopt) << "an answer read as a key";
  }
}

}  // namespace
}  // namespace crform
