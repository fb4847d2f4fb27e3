// The real program as a BBS door: `crform --door DROPFILE`, started as a BBS
// starts it (a session of its own, no terminal, the caller's socket
// inherited or the caller on standard input and output), with a drop file
// written per case, the caller's client played by a code page 437 terminal
// that answers the door's questions. What the caller sees, the bytes at the
// start and the end, the record file byte for byte against the local
// mode's, and every refusal before the start.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "console/cp437.hpp"
#include "tests/door_host.hpp"
#include "tests/fake_host_files.hpp"
#include "tests/pipe.hpp"
#include "tests/process_watch.hpp"
#include "tests/program_run.hpp"
#include "tests/test_applicant.hpp"
#include "tests/test_frames.hpp"

namespace crform {
namespace {

using std::chrono::milliseconds;
using testing::Caller;
using testing::DoorRun;
using testing::DoorSetup;
using testing::ProgramRun;
using testing::Stream;
using testing::visibleBytes;

const testing::TestApplicant kApplicant;
constexpr const char* kFarewell = "THANK YOU FOR YOUR INTEREST IN QUiCKSAND!";
constexpr const char* kTitleMark = "Press Any Key";  // on the title screen
constexpr const char* kNeedsAnsi = "\r\nThis application needs an ANSI terminal.\r\n";
// The screen question with the charset's (--charset auto, the default).
constexpr const char* kQuestion =
    "\x1b[255;255H\x1b[6n\x1b[255;1H\x1b[6n\xe2\x94\x80\x1b[6n\x1b[c\x1b[255;1H   ";
// The descriptor the door gets the caller's socket on.
constexpr int kSocketNumber = 5;

// DOOR32.SYS as a BBS writes it, CRLF lines.
std::string door32(int commType, int handle, int minutes = 60, int emulation = 1) {
  const std::vector<std::string> lines = {std::to_string(commType),
                                          std::to_string(handle),
                                          "38400",
                                          "Test BBS 1.0",
                                          "7",
                                          "John Doe",
                                          "Johnny",
                                          "10",
                                          std::to_string(minutes),
                                          std::to_string(emulation),
                                          "1"};
  std::string file;
  for (const std::string& line : lines) file += line + "\r\n";
  return file;
}

// The drop file with its line n (from 1) replaced.
std::string withLine(const std::string& file, int n, const std::string& text) {
  std::size_t from = 0;
  for (int i = 1; i < n; ++i) from = file.find("\r\n", from) + 2;
  return file.substr(0, from) + text + file.substr(file.find("\r\n", from));
}

int exitStatus(const std::optional<int>& status) {
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// The record the local mode leaves for the applicant's keys on a redirected
// standard input: what the door must leave too, byte for byte.
std::string localRecord() {
  testing::TemporaryDirectory dir;
  ProgramRun run({.command = {CRFORM_BINARY},
                  .in = Stream::pipe,
                  .out = Stream::nothing,
                  .input = kApplicant.keys(),
                  .directory = dir.path()});
  (void)run.end();
  return dir.bytes("JOHNNY").value_or("<none>");
}

// One door run on a socket pair: the drop file in a directory of its own,
// the socket on kSocketNumber, standard error read back, the records in
// the run's start directory.
DoorSetup onSocket(std::optional<std::string> dropFile, std::vector<std::string> arguments,
                   testing::Variables variables = {}, int sendBuffer = 0) {
  return {.program = CRFORM_BINARY,
          .dropFile = [dropFile = std::move(dropFile)](int) { return dropFile; },
          .dropFileApart = true,
          .socketNumber = kSocketNumber,
          .sendBuffer = sendBuffer,
          .options = std::move(arguments),
          .variables = std::move(variables),
          .err = Stream::pipe};
}

// The caller's line closed and the program ended: its exit status.
int end(DoorRun& door) {
  EXPECT_TRUE(door.caller().waitForEnd()) << "the door never closed the line";
  return exitStatus(door.program().end());
}

bool showsTitle(const Caller& c) {
  return c.shows(kTitleMark);
}

// The farewell, held until a key: the key.
void leaveTheFarewell(Caller& caller) {
  ASSERT_TRUE(caller.waitFor([](const Caller& c) { return c.shows(kFarewell); }));
  // The farewell stays until a key.
  ASSERT_TRUE(caller.waitFor(testing::atLastScreen)) << caller.row(25);
  caller.type(" ");
}

// A whole application: the title, then every key of it (the applicant's,
// or those given).
void fillIn(Caller& caller, const std::string& keys = kApplicant.keys()) {
  ASSERT_TRUE(caller.waitFor(showsTitle)) << caller.received().substr(0, 400);
  caller.type(keys);
  leaveTheFarewell(caller);
}

TEST(DoorRun, WholeApplicationOnEachKindOfSocketLeavesTheLocalModesRecord) {
  const std::string local = localRecord();
  ASSERT_EQ(local, kApplicant.record());
  struct Case {
    const char* name;
    std::string dropFile;
    std::vector<std::string> arguments;
    bool telnet;
  };
  const Case cases[] = {
      {"drop file's socket handle", door32(2, kSocketNumber), {}, false},
      // Synchronet's passthru socket: stdio in the drop file, the socket as %H.
      {"--socket over a stdio drop file", door32(0, -1), {"--socket", "5"}, false},
      // WWIV and Maximus: the caller's raw telnet connection.
      {"--telnet", door32(2, kSocketNumber), {"--telnet"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorRun door(testing::Transport::socketPair, onSocket(c.dropFile, c.arguments),
                 {.telnet = c.telnet});
    ASSERT_TRUE(door.started());
    fillIn(door.caller());
    EXPECT_EQ(end(door), 0);
    EXPECT_EQ(door.file("JOHNNY"), local);
    EXPECT_EQ(door.files(), std::vector<std::string>{"JOHNNY"});
    EXPECT_EQ(door.program().output(), "") << "standard error";
    const testing::VirtualTerminal& screen = door.caller().screen();
    EXPECT_EQ(screen.scrolls, 0);
    EXPECT_TRUE(screen.autoWrap());
    EXPECT_TRUE(screen.cursorVisible());
    // The door asks its question first, then takes the line (autowrap off).
    const std::string& got = door.caller().received();
    const std::size_t question = got.find(kQuestion);
    ASSERT_NE(question, std::string::npos);
    EXPECT_EQ(got.find("\x1b[?7l"), question + std::string(kQuestion).size());
    EXPECT_TRUE(got.ends_with("\x1b[?7h\x1b[?25h")) << got.substr(got.size() - 40);
    if (c.telnet) {
      // The negotiation comes before anything else.
      EXPECT_TRUE(got.starts_with("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03")) << got.substr(0, 20);
    }
  }
}

// Backspace and Delete as two kinds of client send them, each editing the
// handle: "Jxohnnyy", Backspace, Home, Right, Delete leaves "Johnny". A
// DOS-style client (qodem in doorway mode: 0x08 and 0x7F, and its CSI c
// answered with a CSI ? cut short; SyncTERM: the same keys and CTerm's
// answer) beside a telnet client in a terminal of the VT family (0x7F and
// CSI 3 ~, CSI ? ... c answered). Read the other way, the record is
// "Jxohnn" (0x7F as Backspace) or the keys go wrong (Delete as Backspace).
TEST(DoorRun, BackspaceAndDeleteAsEachKindOfClientSendsThem) {
  struct Case {
    const char* name;
    std::string deviceAttributes;
    std::string handleKeys;
  };
  const Case cases[] = {
      {"qodem", "\x1b[?", "Jxohnnyy\x08\x1b[H\x1b[C\x7f"},
      {"SyncTERM", "\x1b[=67;84;101;114;109;1;316c", "Jxohnnyy\x08\x1b[H\x1b[C\x7f"},
      {"telnet in xterm", "\x1b[?62;22c", "Jxohnnyy\x7f\x1b[H\x1b[C\x1b[3~"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::CallerOptions client;
    client.terminal.deviceAttributes = c.deviceAttributes;
    DoorRun door(testing::Transport::socketPair, onSocket(door32(2, kSocketNumber), {}), client);
    ASSERT_TRUE(door.started());
    testing::TestApplicant typed = kApplicant;
    typed.handle = c.handleKeys;
    fillIn(door.caller(), typed.keys());
    EXPECT_EQ(end(door), 0);
    EXPECT_EQ(door.files(), std::vector<std::string>{"JOHNNY"});
    EXPECT_EQ(door.file("JOHNNY"), kApplicant.record());
  }
}

// A caller whose terminal is UTF-8, with nothing between: the screen check
// tells, the title comes in UTF-8 with the local mode's glyphs (box
// characters as Unicode's), and the text typed in UTF-8 is stored as code
// page 437 ("Zo\xc3\xab \xc3\xa9" is "Zo\x89 \x82"). A code page 437 client
// typing the same bytes means "Zo\xc3\xab": those stay as they are where
// they are no UTF-8 (a lone 0xAB).
TEST(DoorRun, AUtf8CallerSeesTheLocalTitleAndTypesInUtf8) {
  testing::CallerOptions utf8;
  utf8.terminal = {.newlineGlitch = true, .codePage437 = false};
  DoorRun door(testing::Transport::socketPair, onSocket(door32(2, kSocketNumber), {}), utf8);
  ASSERT_TRUE(door.started());
  Caller& caller = door.caller();
  const testing::ApplicationScreens local = testing::applicationScreens();
  // The frame's rows 1 to lastRow, glyph for glyph.
  const auto expectShows = [&caller](const Frame& frame, const char* name, int lastRow) {
    for (int r = 1; r <= lastRow; ++r) {
      std::string want;
      for (int col = 1; col <= 80; ++col)
        want += cp437::utf8(cp437::toUnicode(frame.at(r, col).character));
      while (!want.empty() && want.back() == ' ') want.pop_back();
      EXPECT_EQ(caller.row(r), want) << name << ", row " << r;
    }
    for (const std::string& fault : caller.screen().unknown)
      EXPECT_EQ(fault.find("byte"), std::string::npos) << name << ": " << fault;
  };
  ASSERT_TRUE(caller.waitFor(showsTitle));
  expectShows(local.title, "the title", 25);
  // The menu's box in box characters.
  testing::TestApplicant typed = kApplicant, stored = kApplicant;
  typed.realName = "Zo\xc3\xab \xc3\xa9\xab";
  stored.realName = "Zo\x89 \x82\xab";
  const std::string keys = typed.keys();
  caller.type(keys.substr(0, 1));
  ASSERT_TRUE(caller.waitFor([](const Caller& c) { return c.shows("QUiCKSAND MAiN MENU"); }))
      << caller.screenText()
      << visibleBytes(caller.received().substr(
             caller.received().size() > 600 ? caller.received().size() - 600 : 0));
  ASSERT_TRUE(caller.waitFor([](const Caller& c) { return c.shows("Where To:"); }));
  // Above the prompt (not part of the menu's frame), drawn once the menu is.
  expectShows(local.menu, "the menu", 15);
  EXPECT_NE(caller.row(5).find("\u250c\u2500\u2500"), std::string::npos) << caller.row(5);
  caller.type(keys.substr(1));
  leaveTheFarewell(caller);
  EXPECT_EQ(end(door), 0);
  EXPECT_EQ(door.file("JOHNNY"), stored.record());
}

// --charset: cp437 asks nothing about the charset and draws code page 437
// for a UTF-8 terminal too (a BBS between that re-encodes); utf8 asks
// nothing and draws UTF-8 for a client that would have answered otherwise.
TEST(DoorRun, CharsetChosenBySysopSkipsTheProbe) {
  constexpr const char* kScreenOnly = "\x1b[255;255H\x1b[6n\x1b[c";
  struct Case {
    const char* charset;
    bool utf8Screen;
  };
  const Case cases[] = {{"cp437", true}, {"utf8", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset);
    testing::CallerOptions client;
    client.terminal.codePage437 = !c.utf8Screen;
    DoorRun door(testing::Transport::socketPair,
                 onSocket(door32(2, kSocketNumber), {"--charset", c.charset}), client);
    ASSERT_TRUE(door.started());
    Caller& caller = door.caller();
    ASSERT_TRUE(caller.waitFor(showsTitle)) << visibleBytes(caller.received().substr(0, 300));
    caller.type("x");
    ASSERT_TRUE(caller.waitFor(
        [](const Caller& c) { return c.received().find("MENU") != std::string::npos; }));
    EXPECT_TRUE(caller.received().starts_with(std::string(kScreenOnly) + "\x1b[?7l"))
        << visibleBytes(caller.received().substr(0, 60));
    // The title box's corner: U+250C in UTF-8, 0xDA in code page 437.
    const bool utf8 = std::string(c.charset) == "utf8";
    EXPECT_EQ(caller.received().find("\xe2\x94\x8c") != std::string::npos, utf8);
    EXPECT_EQ(caller.received().find('\xda') != std::string::npos, !utf8);
    caller.hangUp();
    EXPECT_EQ(exitStatus(door.program().end()), 0);
  }
}

// A telnet client that opens a subnegotiation and never ends it (a terminal
// type, IAC SB TERMINAL-TYPE IS "xterm", no IAC SE) as the door starts
// costs the caller none of the keys typed later: the title's key and a
// whole application leave the clean run's record.
TEST(DoorRun, AnUnendedTelnetSubnegotiationCostsNoneOfTheKeysAfterIt) {
  DoorRun door(testing::Transport::socketPair, onSocket(door32(2, kSocketNumber), {"--telnet"}),
               {.telnet = true});
  ASSERT_TRUE(door.started());
  Caller& caller = door.caller();
  // Once the caller has answered the door's question, so that the answers
  // come before it.
  ASSERT_TRUE(caller.waitFor(
      [](const Caller& c) { return c.received().find(kQuestion) != std::string::npos; }));
  const std::string unended("\xFF\xFA\x18\x00xterm", 9);
  ASSERT_EQ(::send(caller.fd(), unended.data(), unended.size(), MSG_NOSIGNAL), 9);
  // The title, and the door waiting for its key: the bytes are read.
  ASSERT_TRUE(caller.waitFor(showsTitle)) << caller.screenText();
  const pid_t pid = door.pid();
  ASSERT_TRUE(caller.waitFor([&](const Caller&) {
    return testing::waitsLongerThan(pid, 60 * 1000);
  })) << "last seen waiting for "
      << testing::pollTimeoutOf(pid).value_or(-2) << " ms";
  fillIn(caller);
  EXPECT_EQ(end(door), 0);
  EXPECT_EQ(door.file("JOHNNY"), kApplicant.record());
  EXPECT_EQ(door.program().output(), "") << "standard error";
}

TEST(DoorRun, StandardInputAndOutputAsPipesServeTheCaller) {
  DoorRun door(testing::Transport::pipes, {.program = CRFORM_BINARY,
                                           .dropFile = [](int) { return door32(0, -1); },
                                           .dropFileApart = true,
                                           .err = Stream::pipe});
  ASSERT_TRUE(door.started());
  Caller& caller = door.caller();
  fillIn(caller);
  EXPECT_EQ(end(door), 0);
  EXPECT_EQ(door.file("JOHNNY"), kApplicant.record());
  EXPECT_EQ(door.program().output(), "") << "standard error";
  EXPECT_EQ(caller.screen().scrolls, 0);
}

// Bad input before the start: one line on standard error, exit status 2,
// nothing sent to the caller, nothing written.
TEST(DoorRun, RefusesBadInputBeforeTheStartWithOneLine) {
  struct Case {
    const char* name;
    std::string dropFile;                // empty: none is written
    std::vector<std::string> arguments;  // after --door and the drop file
    std::string message;                 // a part of the line
  };
  const Case cases[] = {
      {"no drop file", "", {}, "cannot open the drop file"},
      {"drop file too large", std::string(65537, 'x'), {}, "is larger than 65536 bytes"},
      {"time left unreadable", withLine(door32(2, kSocketNumber), 9, "soon"), {}, "DOOR32.SYS"},
      {"handle not open", door32(2, 57), {}, "descriptor 57 is not open"},
      {"handle no socket", door32(0, -1), {"--socket", "0"}, "descriptor 0 is not a socket"},
      {"telnet without a socket", door32(0, -1), {"--telnet"}, "--telnet needs"},
      {"unknown option", door32(2, kSocketNumber), {"--bogus"}, "--bogus"},
      {"unknown charset",
       door32(2, kSocketNumber),
       {"--charset", "latin1"},
       "--charset \"latin1\" is not auto, cp437 or utf8"},
      {"log in no directory",
       door32(2, kSocketNumber),
       {"--log", "no/such/dir/door.log"},
       "cannot open the log \"no/such/dir/door.log\": No such file or directory"},
      {"log a directory", door32(2, kSocketNumber), {"--log", "."}, "cannot open the log \".\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorRun door(
        testing::Transport::socketPair,
        onSocket(c.dropFile.empty() ? std::nullopt : std::optional(c.dropFile), c.arguments));
    EXPECT_EQ(end(door), 2);
    const std::string& err = door.program().output();
    EXPECT_TRUE(err.starts_with("crform: ")) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_EQ(door.caller().received(), "");
    EXPECT_TRUE(door.files().empty());
  }
}

TEST(DoorRun, DropFilesThatAreNoRegularFileAreRefusedAtOnce) {
  testing::TemporaryDirectory drop, records;
  drop.makeDirectory("DOOR32.SYS");
  drop.makeFifo("FIFO.SYS");  // opened for reading, it would wait for a writer
  for (const char* name : {"DOOR32.SYS", "FIFO.SYS"}) {
    SCOPED_TRACE(name);
    ProgramRun run({.command = {CRFORM_BINARY, "--door", drop.at(name)},
                    .in = Stream::nothing,
                    .out = Stream::nothing,
                    .err = Stream::pipe,
                    .directory = records.path()});
    EXPECT_EQ(exitStatus(run.end(std::chrono::seconds(5))), 2);
    EXPECT_NE(run.output().find("is not a regular file"), std::string::npos) << run.output();
  }
}

// A caller whose drop file says ASCII is not asked anything; one whose
// client answers nothing is asked once. Both get the one plain line, and
// under it the line that asks for a key, ended after the key.
TEST(DoorRun, AnAsciiCallerGetsOnePlainLineAndNothingElse) {
  struct Case {
    const char* name;
    int emulation;
    bool answers;
    std::string expected;
  };
  const Case cases[] = {
      {"ASCII in the drop file", 0, true, kNeedsAnsi},
      {"no answer", 1, false, std::string(kQuestion) + kNeedsAnsi},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorRun door(testing::Transport::socketPair,
                 onSocket(door32(2, kSocketNumber, 60, c.emulation), {}), {.answers = c.answers});
    const std::string held = c.expected + testing::kLastScreenLine;
    ASSERT_TRUE(door.caller().waitFor([&](const Caller& t) { return t.received() == held; }))
        << visibleBytes(door.caller().received());
    door.caller().type("x");
    EXPECT_EQ(end(door), 0);
    EXPECT_EQ(door.caller().received(), held + "\r\n");
    EXPECT_TRUE(door.files().empty());
  }
}

constexpr const char* kTooSmall = "This one has 80 columns and 24 rows.";
constexpr const char* kTooSmallKeys =
    "Press a key to look again, G to go on anyway, or Q to leave.";

std::size_t count(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1))
    ++n;
  return n;
}

// A 24-line client: the local mode's message on its 24 rows and the keys
// under it; a key asks again, G goes on to the title, Q leaves.
TEST(DoorRun, ASmallScreenIsToldAndTheCallerChooses) {
  testing::CallerOptions small;
  small.terminal.rows = 24;
  {
    SCOPED_TRACE("again, then on");
    DoorRun door(testing::Transport::socketPair, onSocket(door32(2, kSocketNumber), {}), small);
    Caller& caller = door.caller();
    ASSERT_TRUE(caller.waitFor([](const Caller& c) { return c.shows(kTooSmallKeys); }));
    EXPECT_EQ(caller.row(1), "crform needs a terminal of at least 80 columns and 25 rows.");
    EXPECT_EQ(caller.row(2), kTooSmall);
    EXPECT_EQ(caller.row(5), kTooSmallKeys);
    caller.type("x");
    ASSERT_TRUE(
        caller.waitFor([](const Caller& c) { return count(c.received(), kTooSmallKeys) == 2; }));
    EXPECT_EQ(count(caller.received(), kQuestion), 2);
    caller.type("G");
    ASSERT_TRUE(caller.waitFor(showsTitle));
    EXPECT_FALSE(caller.shows(kTooSmall));
  }
  {
    SCOPED_TRACE("leaves");
    DoorRun door(testing::Transport::socketPair, onSocket(door32(2, kSocketNumber), {}), small);
    Caller& caller = door.caller();
    ASSERT_TRUE(caller.waitFor([](const Caller& c) { return c.shows(kTooSmallKeys); }));
    caller.type("q");
    EXPECT_EQ(end(door), 0);
    EXPECT_TRUE(caller.screen().cursorVisible());
    EXPECT_FALSE(caller.shows(kTitleMark));
    EXPECT_TRUE(door.files().empty());
  }
  {
    // The glyphs of Esc and Ctrl-C typed in UTF-8 (← and ♥) are characters:
    // they ask again like any other key, and G still goes on.
    SCOPED_TRACE("glyphs of the leaving keys");
    DoorRun door(testing::Transport::socketPair, onSocket(door32(2, kSocketNumber), {}), small);
    Caller& caller = door.caller();
    ASSERT_TRUE(caller.waitFor([](const Caller& c) { return c.shows(kTooSmallKeys); }));
    caller.type("\xe2\x86\x90\xe2\x99\xa5");
    ASSERT_TRUE(
        caller.waitFor([](const Caller& c) { return count(c.received(), kTooSmallKeys) == 3; }));
    caller.type("G");
    ASSERT_TRUE(caller.waitFor(showsTitle));
  }
}

// The limits on a short minute (the test-only CRFORM_DOOR_TEST_MINUTE_MS):
// a warning over the bottom row a minute before, then the reason there and
// the end as on a hang-up, nothing written; the reason stays, over the line
// that asks for a key, until the hold's limit.
TEST(DoorRun, TheTimeLeftAndTheIdleLimitWarnThenEndTheDoor) {
  struct Case {
    const char* name;
    int minutesLeft;
    std::vector<std::string> arguments;
    const char* warning;
    const char* end;
  };
  const Case cases[] = {
      {"time left",
       2,
       {},
       "Your time on the board is almost up: the door closes in a minute.",
       "Your time on the board is up: the door has closed."},
      {"idle",
       60,
       {"--idle", "2"},
       "No key for a while: the door closes in a minute unless you press one.",
       "No key for too long: the door has closed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorRun door(testing::Transport::socketPair,
                 onSocket(door32(2, kSocketNumber, c.minutesLeft), c.arguments,
                          {{"CRFORM_DOOR_TEST_MINUTE_MS", "400"}}));
    Caller& caller = door.caller();
    // Into the form, then the caller types some of it and stops.
    ASSERT_TRUE(caller.waitFor(showsTitle));
    caller.type("x1\rJohnny\r");
    ASSERT_TRUE(caller.waitFor([&](const Caller& t) { return t.row(25) == c.warning; }))
        << caller.row(25);
    // The reason, then over the line that asks for a key, until the hold
    // ends by itself.
    ASSERT_TRUE(caller.waitFor([&](const Caller& t) {
      return t.row(25) == c.end || (t.row(24) == c.end && testing::atLastScreen(t));
    })) << caller.row(25);
    ASSERT_TRUE(caller.waitFor([&](const Caller& t) {
      return t.row(24) == c.end && testing::atLastScreen(t);
    })) << caller.row(24);
    EXPECT_EQ(end(door), 0);
    EXPECT_TRUE(door.files().empty());
    EXPECT_EQ(caller.screen().scrolls, 0);
    EXPECT_TRUE(caller.screen().cursorVisible());
  }
}

// At the title nothing happens until a key or a limit: the door sits in one
// wait that lasts until the first warning (four minutes off with the
// default idle limit of five), where a door that polls is seen running or in
// a wait of milliseconds; and any key still goes on to the menu.
// A client that cuts its answer to the screen check short (qodem answers
// CSI c with CSI ? alone) still gets its first key at the title: once the
// check is over no answer is awaited, so the key is not taken as the rest.
TEST(DoorRun, AClientsCutAnswerDoesNotSwallowTheFirstKey) {
  testing::CallerOptions cut;
  cut.terminal.deviceAttributes = "\x1b[?";
  DoorRun door(testing::Transport::socketPair, onSocket(door32(2, kSocketNumber), {}), cut);
  Caller& caller = door.caller();
  ASSERT_TRUE(caller.waitFor(showsTitle));
  caller.type("x");
  EXPECT_TRUE(
      caller.waitFor([](const Caller& c) { return c.shows("Where To:"); }, std::chrono::seconds(3)))
      << caller.screenText();
}

TEST(DoorRun, TheTitleWaitsForAKeyWithoutPolling) {
  DoorRun door(testing::Transport::socketPair, onSocket(door32(2, kSocketNumber), {}));
  Caller& caller = door.caller();
  ASSERT_TRUE(caller.waitFor(showsTitle));
  const pid_t pid = door.pid();
  const auto waitsLong = [&](const Caller&) { return testing::waitsLongerThan(pid, 60 * 1000); };
  EXPECT_TRUE(caller.waitFor(waitsLong, std::chrono::seconds(5)))
      << "last seen waiting for " << testing::pollTimeoutOf(pid).value_or(-2)
      << " ms (-2: in no wait)";
  caller.type("x");
  ASSERT_TRUE(caller.waitFor([](const Caller& c) { return c.shows("Where To:"); }));
  // The question waits the same way.
  EXPECT_TRUE(caller.waitFor(waitsLong, std::chrono::seconds(5)));
}

// A key takes the idle warning off and the row comes back as it was.
TEST(DoorRun, AKeyTakesTheIdleWarningOff) {
  DoorRun door(testing::Transport::socketPair, onSocket(door32(2, kSocketNumber), {"--idle", "2"},
                                                        {{"CRFORM_DOOR_TEST_MINUTE_MS", "500"}}));
  Caller& caller = door.caller();
  ASSERT_TRUE(caller.waitFor(showsTitle));
  const std::string bottom = caller.row(25);
  ASSERT_TRUE(
      caller.waitFor([](const Caller& c) { return c.row(25).starts_with("No key for a while"); }));
  caller.type("x");
  ASSERT_TRUE(caller.waitFor([](const Caller& c) { return c.shows("Where To:"); }));
  ASSERT_TRUE(caller.waitFor([&](const Caller& c) { return c.row(25) == bottom; }))
      << caller.row(25);
}

// A crash on a caller's socket (here SIGQUIT, as a crash signal's handler
// runs for SIGSEGV or SIGABRT too), or another signal that ends the process
// (SIGUSR1), still gives the caller's client back: autowrap on and the
// cursor shown, sent before the signal takes its course; nothing is written.
TEST(DoorRun, ACrashStillGivesTheCallersClientBack) {
  for (const auto& [telnet, sig] :
       {std::pair{false, SIGQUIT}, std::pair{true, SIGQUIT}, std::pair{false, SIGUSR1}}) {
    SCOPED_TRACE(std::string(telnet ? "--telnet" : "plain socket") + ", signal " +
                 std::to_string(sig));
    DoorRun door(testing::Transport::socketPair,
                 onSocket(door32(2, kSocketNumber), telnet ? std::vector<std::string>{"--telnet"}
                                                           : std::vector<std::string>{}),
                 {.telnet = telnet});
    Caller& caller = door.caller();
    ASSERT_TRUE(caller.waitFor(showsTitle));
    ASSERT_FALSE(caller.screen().autoWrap());
    door.program().signal(sig);
    EXPECT_TRUE(caller.waitForEnd());
    const std::optional<int> status = door.program().end();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == sig);
    EXPECT_TRUE(caller.screen().autoWrap());
    EXPECT_TRUE(caller.screen().cursorVisible());
    EXPECT_TRUE(caller.received().ends_with("\x1b[?7h\x1b[?25h"))
        << visibleBytes(caller.received().substr(caller.received().size() - 40));
    EXPECT_TRUE(door.files().empty());
  }
}

// The farewell's tune reaches the caller as ANSI music: CTerm's own form to
// a client that answers as CTerm (SyncTERM) unless told otherwise, the
// original form when forced, nothing to other clients or with music off.
// It follows the farewell's first frame, as the tune follows it locally,
// and ends with SO: no SI is sent.
TEST(DoorRun, TheFarewellTuneGoesToTheClientAsAnsiMusic) {
  const std::string cterm = "\x1b[=67;84;101;114;109;1;316c";
  const std::string vt220 = "\x1b[?62;22c";
  constexpr const char* kTune = "MFL4 gc L32 defefdefef L16 cc\x0e";
  struct Case {
    const char* name;
    std::string answer;
    std::vector<std::string> arguments;
    const char* introducer;  // null: no music
  };
  const Case cases[] = {
      {"CTerm, auto", cterm, {}, "\x1b[|"},
      {"another client, auto", vt220, {}, nullptr},
      {"CTerm, off", cterm, {"--music", "off"}, nullptr},
      {"another client, cterm", vt220, {"--music", "cterm"}, "\x1b[|"},
      {"CTerm, ansi", cterm, {"--music=ansi"}, "\x1b[M"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::CallerOptions client;
    client.terminal.deviceAttributes = c.answer;
    DoorRun door(testing::Transport::socketPair, onSocket(door32(2, kSocketNumber), c.arguments),
                 client);
    fillIn(door.caller());
    EXPECT_EQ(end(door), 0);
    EXPECT_EQ(door.file("JOHNNY"), kApplicant.record());
    const std::string& got = door.caller().received();
    const std::size_t tune = got.find(kTune);
    if (c.introducer == nullptr) {
      EXPECT_EQ(tune, std::string::npos) << visibleBytes(got.substr(got.size() - 200));
      EXPECT_EQ(got.find("\x0e"), std::string::npos);
      continue;
    }
    ASSERT_NE(tune, std::string::npos) << visibleBytes(got.substr(got.size() - 300));
    const std::string introducer = c.introducer;
    ASSERT_GE(tune, introducer.size());
    EXPECT_EQ(got.substr(tune - introducer.size(), introducer.size()), introducer);
    // Sent once, after the screen was cleared for the farewell and before
    // its thanks were drawn.
    EXPECT_EQ(got.find(kTune, tune + 1), std::string::npos);
    // The last screen's line comes after the farewell's texts (each word
    // drawn on its own: blanks are skipped), at the farewell's end.
    const std::size_t thanks = got.find("THANK");
    ASSERT_NE(thanks, std::string::npos);
    EXPECT_LT(tune, thanks);
    EXPECT_NE(got.find("return", thanks), std::string::npos)
        << visibleBytes(got.substr(got.size() - 300));
    // SO alone ends the music: an SI after it is a control CTerm does not
    // act on and qodem draws as a glyph on the farewell.
    EXPECT_EQ(got.find('\x0f'), std::string::npos)
        << visibleBytes(got.substr(tune, std::string(kTune).size() + 20));
  }
}

// The carrier lost in the middle of the form: the caller hangs up, the BBS
// sends SIGHUP or SIGTERM; also while the door's output is stalled (a caller
// who stopped reading). The door ends within a second, exit status 0,
// nothing written.
TEST(DoorRun, CarrierLossEndsTheDoorAtOnceWithNothingWritten) {
  enum class Loss { hangUp, hangUpSignal, terminate };
  struct Case {
    const char* name;
    Loss loss;
    bool stalled;
  };
  const Case cases[] = {
      {"socket closed", Loss::hangUp, false},
      {"SIGHUP", Loss::hangUpSignal, false},
      {"SIGTERM", Loss::terminate, false},
      {"socket closed, output stalled", Loss::hangUp, true},
      {"SIGHUP, output stalled", Loss::hangUpSignal, true},
      {"SIGTERM, output stalled", Loss::terminate, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorRun door(testing::Transport::socketPair,
                 onSocket(door32(2, kSocketNumber), {}, {}, c.stalled ? 4096 : 0));
    Caller& caller = door.caller();
    if (c.stalled) {
      // The caller answers the question, types the whole application and
      // reads no more: the door's writes come to wait for room before the
      // record is written.
      ASSERT_TRUE(caller.waitFor(
          [](const Caller& t) { return t.received().find("\x1b[?7l") != std::string::npos; }));
      caller.type(kApplicant.keys());
      ASSERT_TRUE(testing::pollUntil([&] { return testing::waitsForRoom(door.pid()); }))
          << "the output never stalled";
      ASSERT_TRUE(door.files().empty()) << "the record was written before the output stalled";
    } else {
      ASSERT_TRUE(caller.waitFor(showsTitle));
      caller.type("x1\rJohnny\rJohn Doe\r");
      ASSERT_TRUE(caller.waitFor([](const Caller& t) { return t.shows("John Doe"); }));
    }
    ASSERT_TRUE(door.program().running());
    const auto lost = std::chrono::steady_clock::now();
    switch (c.loss) {
      case Loss::hangUp: caller.hangUp(); break;
      case Loss::hangUpSignal: door.program().signal(SIGHUP); break;
      case Loss::terminate: door.program().signal(SIGTERM); break;
    }
    const std::optional<int> status = door.program().end(std::chrono::seconds(5));
    const auto took = std::chrono::steady_clock::now() - lost;
    // Ended by itself (end() would have killed it after 5 s); how soon is a
    // figure for the notes, not a check.
    EXPECT_EQ(exitStatus(status), 0);
    std::printf("[ figure ] %s: the door ended %lld ms after the loss\n", c.name,
                static_cast<long long>(std::chrono::duration_cast<milliseconds>(took).count()));
    EXPECT_TRUE(door.files().empty());
    EXPECT_EQ(door.program().output(), "") << "standard error";
  }
}

}  // namespace
}  // namespace crform
