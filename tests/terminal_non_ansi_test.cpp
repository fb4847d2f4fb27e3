// A terminal whose terminfo entry is not an ANSI terminal's (its cursor
// addressing is no control sequence: a VT52's Esc Y) is sent nothing of
// ANSI's beyond what its entry holds: no start query, no key mode, no
// cursor style, also where the variables of an ANSI emulator it was
// started in are set. The real program on a pseudo-terminal, byte for
// byte, and the profile that decides it.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <sys/wait.h>

#include "platform/terminal/terminal_caps.hpp"
#include "platform/terminal/terminal_profile.hpp"
#include "tests/program_run.hpp"

namespace crform {
namespace {

using platform::KeyMode;
using platform::TerminalCapabilities;
using platform::TerminalEnvironment;
using platform::TerminalProfile;
using testing::Variables;

struct NonAnsiCase {
  const char* name;
  Variables variables;  // TERM=vt52 and what the emulator around it sets
};

void PrintTo(const NonAnsiCase& c, std::ostream* os) {
  *os << c.name;
}

const NonAnsiCase kCases[] = {
    {"vt52", {{"TERM", "vt52"}}},
    // Started from an xterm, a kitty or a tmux: their variables say nothing
    // about the terminal TERM names.
    {"vt52InsideXterm", {{"TERM", "vt52"}, {"XTERM_VERSION", "XTerm(379)"}}},
    {"vt52InsideKitty", {{"TERM", "vt52"}, {"KITTY_WINDOW_ID", "1"}}},
    {"vt52InsideTmux", {{"TERM", "vt52"}, {"TMUX", "tmux-socket,4242,0"}}},
};

class NonAnsiTerminal : public ::testing::TestWithParam<NonAnsiCase> {};

TEST_P(NonAnsiTerminal, IsSentNoAnsiSequenceFromStartToExit) {
  if (!TerminalCapabilities::fromTerminfo("vt52")) {
    GTEST_SKIP() << "no terminfo entry vt52 (Debian's ncurses-term has it)";
  }
  testing::ProgramRun run({.command = {CRFORM_BINARY}, .variables = GetParam().variables});
  ASSERT_TRUE(run.started());
  const auto shows = [&run](std::string_view text) {
    return [&run, text] { return run.output().find(text) != std::string::npos; };
  };
  ASSERT_TRUE(run.readUntil(shows("Press Any Key"))) << ::testing::PrintToString(run.output());
  run.type("x");
  ASSERT_TRUE(run.readUntil(shows("To:"))) << ::testing::PrintToString(run.output());
  run.type("q\r");
  const std::optional<int> status = run.end();
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;

  const std::string& out = run.output();
  // The first bytes are the entry's clear (home, erase to the end): no
  // question comes before it, and smkx's only part is the keypad's (Esc =),
  // which is never sent.
  EXPECT_EQ(out.substr(0, 4), "\x1bH\x1bJ") << "sent at start";
  // The entry's own sequences only: Esc and a letter, Esc Y row column.
  EXPECT_EQ(out.find("\x1b["), std::string::npos) << ::testing::PrintToString(out);
  EXPECT_EQ(out.find("\x1bP"), std::string::npos) << ::testing::PrintToString(out);
  EXPECT_EQ(out.find("\x1b]"), std::string::npos) << ::testing::PrintToString(out);
  // Given back: the shell's line of its own, in the entry's own words (a
  // carriage return, then its ed, Esc J, over the rest of the screen) and
  // nothing after it.
  ASSERT_GE(out.size(), 3u);
  EXPECT_EQ(out.substr(out.size() - 3), "\r\x1bJ") << "sent at exit";
}

INSTANTIATE_TEST_SUITE_P(Terminals, NonAnsiTerminal, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The profile of each: nothing to ask, no key mode, no cursor style added;
// an ANSI entry under the same variables is still asked and switched.
TEST(NonAnsiProfile, AsksNothingAndSwitchesNothing) {
  const std::optional<TerminalCapabilities> vt52 = TerminalCapabilities::fromTerminfo("vt52");
  if (!vt52) GTEST_SKIP() << "no terminfo entry vt52 (Debian's ncurses-term has it)";
  const auto vt52With = [](std::string TerminalEnvironment::*variable, const char* value) {
    TerminalEnvironment env;
    env.term = "vt52";
    if (variable != nullptr) env.*variable = value;
    return env;
  };
  TerminalEnvironment overSsh = vt52With(nullptr, "");
  overSsh.overSsh = true;
  const std::pair<const char*, TerminalEnvironment> cases[] = {
      {"plain", vt52With(nullptr, "")},
      {"xterm's variable", vt52With(&TerminalEnvironment::xtermVersion, "XTerm(379)")},
      {"kitty's variable", vt52With(&TerminalEnvironment::kittyWindow, "1")},
      {"tmux's variable", vt52With(&TerminalEnvironment::tmux, "tmux-socket,4242,0")},
      {"over ssh", overSsh},
  };
  for (const auto& [name, env] : cases) {
    SCOPED_TRACE(name);
    const TerminalProfile p = TerminalProfile::forLocalTerminal(env, vt52);
    EXPECT_FALSE(p.questions.any());
    EXPECT_EQ(p.keyMode, KeyMode::none);
    EXPECT_EQ(p.caps.keyModeOn, "");
    EXPECT_EQ(p.caps.setCursorStyle, "");
    EXPECT_EQ(p.caps.keypadTransmit, "") << "the keypad's part is never sent";
    EXPECT_EQ(p.caps.cursorAddress, vt52->cursorAddress) << "drawn by its entry";
  }
  // The same emulator with an ANSI entry: asked, and its key mode on.
  TerminalEnvironment xtermEnv = vt52With(&TerminalEnvironment::xtermVersion, "XTerm(379)");
  xtermEnv.term = "xterm-256color";
  const TerminalProfile xterm =
      TerminalProfile::forLocalTerminal(xtermEnv, TerminalCapabilities::ansi());
  EXPECT_TRUE(xterm.questions.any());
  EXPECT_EQ(xterm.keyMode, KeyMode::modifyOtherKeys);
  // An ANSI terminal in 8-bit form (CSI as 0x9B) is an ANSI terminal.
  TerminalCapabilities eightBit = TerminalCapabilities::ansi();
  eightBit.cursorAddress = "\x9b%i%p1%d;%p2%dH";
  TerminalEnvironment eightBitEnv;
  eightBitEnv.term = "xterm-8bit";
  EXPECT_TRUE(TerminalProfile::forLocalTerminal(eightBitEnv, eightBit).questions.any());
}

}  // namespace
}  // namespace crform
