// What the renderer writes without tiparm must be what tiparm writes: the
// cursor addresses it formats itself wherever an entry's cup is the plain
// ANSI form, checked against tiparm on real terminfo entries (the common
// ones and some whose cup only looks like the plain form), and the colour
// sequences each renderer keeps, which must be its own entry's.

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "console/display.hpp"
#include "platform/terminal/terminal_caps.hpp"
#include "platform/terminal/terminal_glyphs.hpp"
#include "platform/terminal/terminal_renderer.hpp"

namespace crform {
namespace {

using platform::CursorAddressing;
using platform::GlyphSet;
using platform::TerminalCapabilities;
using platform::TerminalRenderer;
using platform::withParameters;

// A terminfo entry by name, or one of the built-in profiles.
std::optional<TerminalCapabilities> capabilitiesOf(const std::string& name) {
  if (name == "built-in ansi") return TerminalCapabilities::ansi();
  if (name == "built-in ansi-bbs") return TerminalCapabilities::ansiBbs();
  return TerminalCapabilities::fromTerminfo(name.c_str());
}

std::string testName(std::string name) {
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

struct CupCase {
  const char* entry;
  bool direct;  // written without tiparm
  friend void PrintTo(const CupCase& c, std::ostream* os) { *os << c.entry; }
};

class CursorAddressingOf : public ::testing::TestWithParam<CupCase> {};

// Every cell of a 200x60 screen (an 80x25 one and more), appended to bytes
// already there, as tiparm fills in the entry's cup.
TEST_P(CursorAddressingOf, EveryCellIsAddressedAsTiparmDoes) {
  const CupCase& c = GetParam();
  const std::optional<TerminalCapabilities> caps = capabilitiesOf(c.entry);
  if (!caps) {
    GTEST_SKIP() << "no terminfo entry " << c.entry
                 << " (Debian's ncurses-base and ncurses-term have it)";
  }
  const CursorAddressing addressing(caps->cursorAddress);
  EXPECT_EQ(addressing.direct(), c.direct)
      << "cup is " << ::testing::PrintToString(caps->cursorAddress);
  int mismatches = 0;
  for (int row = 0; row < 60 && mismatches < 5; ++row) {
    for (int column = 0; column < 200 && mismatches < 5; ++column) {
      std::string out = "x";
      addressing.append(out, row, column);
      const std::string want =
          std::string("x").append(withParameters(caps->cursorAddress, row, column));
      if (out != want) {
        ++mismatches;
        ADD_FAILURE() << "row " << row << " column " << column << ": "
                      << ::testing::PrintToString(out) << ", tiparm gives "
                      << ::testing::PrintToString(want);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, CursorAddressingOf,
    ::testing::Values(
        // CSI %i row ; column H, written directly.
        CupCase{"xterm-256color", true}, CupCase{"xterm", true}, CupCase{"tmux-256color", true},
        CupCase{"screen", true}, CupCase{"screen-256color", true}, CupCase{"st", true},
        CupCase{"st-256color", true}, CupCase{"rxvt", true}, CupCase{"rxvt-unicode-256color", true},
        CupCase{"linux", true}, CupCase{"xterm-kitty", true}, CupCase{"ansi", true},
        CupCase{"vt100", true},  // its $<5> padding is dropped when the entry is read
        CupCase{"built-in ansi", true}, CupCase{"built-in ansi-bbs", true},
        // Near the plain form but not it: through tiparm.
        CupCase{"att505", false},    // CSI row ; column H counted from 0 (no %i)
        CupCase{"bitgraph", false},  // %i before the CSI
        CupCase{"cit101e", false},   // %2d: numbers padded to two places
        CupCase{"tvi970", false},    // final f
        CupCase{"att4415", false},   // final x
        CupCase{"amiga-h", false},   // the 8-bit CSI
        // Other forms.
        CupCase{"vt52", false},    // ESC Y and two characters
        CupCase{"hp2621", false},  // ESC & a column c row Y
        CupCase{"dumb", false}),   // no cup at all: nothing
    [](const auto& info) { return testName(info.param.entry); });

// Whether out holds sequence: as it is, or, where it is a plain SGR
// (CSI parameters m), its parameters within one SGR joined with others.
bool sends(const std::string& out, const std::string& sequence) {
  if (out.find(sequence) != std::string::npos) return true;
  if (sequence.size() < 4 || !sequence.starts_with("\x1b[") || !sequence.ends_with("m"))
    return false;
  const std::string wanted = ";" + sequence.substr(2, sequence.size() - 3) + ";";
  for (std::size_t at = out.find("\x1b["); at != std::string::npos;
       at = out.find("\x1b[", at + 1)) {
    const std::size_t end = out.find_first_not_of("0123456789;", at + 2);
    if (end == std::string::npos || out[end] != 'm') continue;
    if ((";" + out.substr(at + 2, end - at - 2) + ";").find(wanted) != std::string::npos)
      return true;
  }
  return false;
}

// Renderers of terminals whose colour sequences differ, drawing in turn in
// one process, each send their own entry's setaf and setab for every colour
// a frame uses (as they are, or their parameters joined with others in one
// SGR): what one renderer keeps is never another's.
TEST(RendererColours, EachRendererSendsItsOwnEntrysSequences) {
  const char* const entries[] = {"xterm-256color", "rxvt-unicode-256color", "screen",
                                 "built-in ansi"};
  struct Drawing {
    std::string entry;
    TerminalCapabilities caps;
    TerminalRenderer renderer;
  };
  std::vector<Drawing> drawings;
  for (const char* entry : entries) {
    std::optional<TerminalCapabilities> caps = capabilitiesOf(entry);
    if (!caps) GTEST_SKIP() << "no terminfo entry " << entry << " (Debian's ncurses-term has it)";
    drawings.push_back({entry, *caps, TerminalRenderer(*caps, GlyphSet::unicode())});
  }
  // Every foreground on every background, each cell a letter.
  Frame frame;
  for (std::size_t i = 0; i < frame.cells.size(); ++i) {
    frame.cells[i] =
        Cell{static_cast<std::uint8_t>('A' + i % 26), static_cast<std::uint8_t>(i % 16),
             static_cast<std::uint8_t>((i / 16) % 8), false};
  }
  for (int round = 0; round < 2; ++round) {
    for (Drawing& d : drawings) {
      SCOPED_TRACE(d.entry + ", round " + std::to_string(round));
      d.renderer.invalidate();
      const std::string out = d.renderer.render(frame, {25, 80});
      const int foregrounds = d.caps.colours >= 16 ? 16 : 8;
      for (int colour = 0; colour < foregrounds; ++colour) {
        EXPECT_TRUE(sends(out, withParameters(d.caps.foreground, colour))) << "setaf " << colour;
      }
      for (int colour = 0; colour < 8; ++colour) {
        EXPECT_TRUE(sends(out, withParameters(d.caps.background, colour))) << "setab " << colour;
      }
    }
  }
}

}  // namespace
}  // namespace crform
