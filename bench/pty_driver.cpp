// Runs the whole program on a pseudo-terminal of 80x25 and prints what it
// costs: the bytes the terminal receives for the typical run, per screen,
// against the cells that really changed there; the bytes for one typed
// character and for a paste of 300 characters at a prompt; the time from the
// start to the first full screen and from a key to its echo; the peak memory
// of a run.
//
// The program's output is fed through the small terminal emulator of the
// tests (tests/virtual_terminal.hpp), so "changed cells" are counted on what
// a terminal shows: after each key the emulated screen is compared with the
// one before, cell by cell (a blank compares by its background only).
//
//   crform_bench_pty [--program PATH] [--term NAME] [--keys N]
//   crform_bench_pty --title-race N [--also PATH]...
//
// The second form runs only the start race: N rounds of the program (and of
// each further build named by --also), a C program that writes its screen
// with one write, and dialog --form when it is installed, each started in
// turn, timed from the start to its first screen being complete.
//
// Each run happens in a fresh temporary directory (removed afterwards), with
// TERM set to the chosen entry (xterm-256color unless told), LANG=C.UTF-8
// and no other variable of the caller's terminal (the program is started as
// the tests start it, tests/program_run.hpp).
// This prints figures; it checks nothing about time. It fails (exit code 1)
// only when the program does not show the screens the script expects, since
// the figures would then mean nothing.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/terminal/terminal_caps.hpp"
#include "tests/program_run.hpp"
#include "tests/test_applicant.hpp"
#include "tests/virtual_terminal.hpp"

#ifndef CRFORM_BINARY
#define CRFORM_BINARY "crform"
#endif
#ifndef CRFORM_ONE_WRITE_TITLE
#define CRFORM_ONE_WRITE_TITLE "crform_one_write_title"
#endif

namespace {

using Clock = std::chrono::steady_clock;
using crform::testing::TerminalCell;
using crform::testing::VirtualTerminal;

double msSince(Clock::time_point t0, Clock::time_point t1) {
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "crform_bench_pty: %s\n", what.c_str());
  std::exit(1);
}

// ---------------------------------------------------------------------------
// The emulated screen and its comparison

using Snapshot = std::vector<TerminalCell>;

Snapshot snapshot(const VirtualTerminal& vt) {
  Snapshot s;
  s.reserve(25 * 80);
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) s.push_back(vt.at(r, c));
  }
  return s;
}

bool isBlank(const std::string& glyph) {
  return glyph == " " || glyph == "\u00A0";
}

// What a user can see of a cell: its glyph with colours and attributes, or
// for a blank only the background.
bool looksSame(const TerminalCell& a, const TerminalCell& b) {
  if (a.background != b.background) return false;
  if (isBlank(a.glyph) && isBlank(b.glyph)) return true;
  return a.glyph == b.glyph && a.foreground == b.foreground && a.bold == b.bold &&
         a.blink == b.blink;
}

int changedCells(const Snapshot& before, const Snapshot& after) {
  int n = 0;
  for (std::size_t i = 0; i < before.size(); ++i) n += looksSame(before[i], after[i]) ? 0 : 1;
  return n;
}

int nonBlankCells(const Snapshot& s) {
  return static_cast<int>(
      std::count_if(s.begin(), s.end(), [](const TerminalCell& c) { return !isBlank(c.glyph); }));
}

// ---------------------------------------------------------------------------
// The program on a pseudo-terminal

struct Options {
  std::string program = CRFORM_BINARY;
  std::string term = "xterm-256color";
  int latencyKeys = 200;
  int titleRounds = 0;              // --title-race: rounds of the start race, none by default
  std::vector<std::string> others;  // --also: further builds of crform in the race
};

// Whether TERM's entry says the terminal erases with the background in
// force (bce), as the emulated terminal then does.
bool erasesWithBackground(const std::string& term) {
  const auto caps = crform::platform::TerminalCapabilities::fromTerminfo(term.c_str());
  return caps && caps->backColourErase;
}

// The program (or another command) as the tests start it
// (tests/program_run.hpp): the pseudo-terminal as its controlling terminal
// and all three standard streams, the chosen TERM and LANG=C.UTF-8 and no
// other variable of the caller's terminal, a fresh temporary directory.
class PtyRun {
 public:
  explicit PtyRun(const Options& options) : PtyRun(options, {options.program}) {}

  // Runs `command` (a path and its arguments) instead of the program.
  PtyRun(const Options& options, const std::vector<std::string>& command)
      : vt_(crform::testing::VirtualTerminalOptions{.backColourErase =
                                                        erasesWithBackground(options.term)}),
        started_(Clock::now()),
        run_({.command = command,
              .variables = {{"TERM", options.term}},
              .in = crform::testing::Stream::terminal,
              .out = crform::testing::Stream::terminal,
              .err = crform::testing::Stream::terminal}) {
    if (!run_.started()) fail("cannot start " + command.front());
    run_.onOutput = [this](std::string_view piece) {
      lastPieceAt_ = Clock::now();
      bytes_ += piece.size();
      ++reads_;
      vt_.feed(piece);
      // The program asks the terminal at start; the emulator's answer goes
      // back as a terminal's would.
      if (!vt_.replies.empty()) type(std::exchange(vt_.replies, {}));
    };
  }

  const VirtualTerminal& vt() const { return vt_; }
  std::string dir() const { return run_.directory().string(); }
  Clock::time_point started() const { return started_; }
  std::uint64_t bytes() const { return bytes_; }
  std::uint64_t reads() const { return reads_; }
  bool ended() const { return run_.outputEnded(); }

  void type(std::string_view bytes) { run_.type(bytes); }

  // Reads what arrives within timeoutMs; false when nothing did. After each
  // piece, onPiece (when given) is called with the time it arrived.
  bool readSome(int timeoutMs, const std::function<void(Clock::time_point)>& onPiece = {}) {
    // At the end (EIO: every descriptor of the slave side is closed) the
    // program has ended.
    if (run_.readSome(timeoutMs) != crform::testing::ProgramRun::Read::bytes) return false;
    if (onPiece) onPiece(lastPieceAt_);
    return true;
  }

  // Reads until the condition holds (checked after each piece); false at
  // the deadline or the end of the output.
  bool readUntil(const std::function<bool()>& done, int timeoutMs = 5000,
                 const std::function<void(Clock::time_point)>& onPiece = {}) {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      if (left.count() <= 0 || ended()) return done();
      readSome(static_cast<int>(left.count()), onPiece);
    }
    return true;
  }

  // Reads until no byte has come for quietMs.
  void settle(int quietMs) {
    while (readSome(quietMs)) {
    }
  }

  // Types a key and takes in its whole answer: the first byte (within 5 s),
  // then everything up to a pause of quietMs.
  void press(std::string_view key, int quietMs = 40) {
    type(key);
    if (readSome(5000)) settle(quietMs);
  }

  // Ends the program at once and reaps it; its usage up to then.
  rusage kill() {
    run_.signal(SIGKILL);
    if (!run_.end()) fail("the program did not end on SIGKILL");
    return run_.usage();
  }

  // Reads to the end of the output and reaps the program.
  rusage finish(int timeoutMs = 10000) {
    const std::optional<int> status = run_.end(std::chrono::milliseconds(timeoutMs));
    if (!status) fail("the program did not end");
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
      fail("the program did not exit with 0 (status " + std::to_string(*status) + ")");
    }
    return run_.usage();
  }

 private:
  VirtualTerminal vt_;
  Clock::time_point started_, lastPieceAt_;
  std::uint64_t bytes_ = 0, reads_ = 0;
  crform::testing::ProgramRun run_;
};

bool rowHas(const VirtualTerminal& vt, int row, std::string_view text) {
  return vt.rowText(row).find(text) != std::string::npos;
}

bool showsTitle(const VirtualTerminal& vt) {
  return rowHas(vt, 12, "QUiCKSAND COURiER APPLiCATiON") && rowHas(vt, 23, "Press Any Key");
}

bool showsMenuPrompt(const VirtualTerminal& vt) {
  return rowHas(vt, 16, "Where To:") && vt.row() == 16 && vt.column() == 44 && vt.cursorVisible();
}

void expectScreen(const PtyRun& run, bool ok, const char* what) {
  if (ok) return;
  std::string dump;
  for (int r = 1; r <= 25; ++r) dump += "  |" + run.vt().rowText(r) + "|\n";
  fail(std::string("the program does not show ") + what + " (cursor " +
       std::to_string(run.vt().row()) + "," + std::to_string(run.vt().column()) +
       (run.vt().cursorVisible() ? " shown" : " hidden") + "); the screen:\n" + dump);
}

// ---------------------------------------------------------------------------
// The typical run, screen by screen

struct Screen {
  const char* name;
  std::uint64_t bytes = 0, reads = 0;
  int keys = 0;
  int changed = 0;       // cells changed, summed key by key
  int netChanged = 0;    // cells that differ between the screen's start and end
  int cellsWritten = 0;  // cells the terminal was told to write
  int bells = 0;
};

struct TypicalRun {
  std::vector<Screen> screens;
  double msToFirstByte = 0, msToTitle = 0, msTotal = 0;
  int titleGlyphs = 0;  // cells of the title screen that hold a glyph
  std::uint64_t firstCharBytes = 0;
  int firstCharChanged = 0;
  std::uint64_t answerCharBytes = 0;
  int answerChars = 0;
  long maxRssKb = 0;
  std::uint64_t recordBytes = 0;
  std::size_t unknownSequences = 0;
  std::string firstUnknown;
};

class ScreenMeter {
 public:
  ScreenMeter(PtyRun& run, std::vector<Screen>& screens) : run_(run), screens_(screens) {
    last_ = snapshot(run.vt());
  }

  void begin(const char* name) {
    Screen s;
    s.name = name;
    screens_.push_back(s);
    start_ = last_;
    bytes0_ = run_.bytes();
    reads0_ = run_.reads();
    written0_ = run_.vt().cellsWritten;
    bells0_ = run_.vt().bells;
  }

  // After a key (or the start): adds what changed since the last look.
  int look() {
    Snapshot now = snapshot(run_.vt());
    const int n = changedCells(last_, now);
    last_ = std::move(now);
    Screen& s = screens_.back();
    s.changed += n;
    s.netChanged = changedCells(start_, last_);
    s.bytes = run_.bytes() - bytes0_;
    s.reads = run_.reads() - reads0_;
    s.cellsWritten = run_.vt().cellsWritten - written0_;
    s.bells = run_.vt().bells - bells0_;
    return n;
  }

  // Presses one key on this screen; returns the bytes it brought and the
  // cells it changed.
  std::pair<std::uint64_t, int> press(std::string_view key) {
    const std::uint64_t before = run_.bytes();
    run_.press(key);
    ++screens_.back().keys;
    const int changed = look();
    return {run_.bytes() - before, changed};
  }

 private:
  PtyRun& run_;
  std::vector<Screen>& screens_;
  Snapshot last_, start_;
  std::uint64_t bytes0_ = 0, reads0_ = 0;
  int written0_ = 0, bells0_ = 0;
};

TypicalRun typicalRun(const Options& options) {
  // The tests' applicant, with a whole voice phone number.
  const crform::testing::TestApplicant applicant{.voicePhone = "5551234567"};
  TypicalRun result;
  PtyRun run(options);
  ScreenMeter meter(run, result.screens);

  meter.begin("title");
  std::optional<Clock::time_point> firstByte, titleShown;
  const bool title = run.readUntil([&] { return showsTitle(run.vt()); }, 10000,
                                   [&](Clock::time_point at) {
                                     if (!firstByte) firstByte = at;
                                     if (!titleShown && showsTitle(run.vt())) titleShown = at;
                                   });
  expectScreen(run, title, "the title screen");
  run.settle(100);
  meter.look();
  result.titleGlyphs = nonBlankCells(snapshot(run.vt()));
  result.msToFirstByte = msSince(run.started(), *firstByte);
  result.msToTitle = msSince(run.started(), *titleShown);

  // Every answer is typed one key at a time, each key's echo awaited.
  auto answer = [&](std::string_view text, bool countChars) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto [bytes, changed] = meter.press(text.substr(i, 1));
      if (countChars) {
        result.answerCharBytes += bytes;
        ++result.answerChars;
      }
    }
  };

  meter.begin("menu");
  meter.press("x");
  expectScreen(run, showsMenuPrompt(run.vt()), "the menu prompt");
  answer("1", true);

  meter.begin("form");
  meter.press("\r");
  expectScreen(run, rowHas(run.vt(), 9, "What Is Your Handle:"), "the form's first question");
  {
    const auto [bytes, changed] = meter.press(applicant.handle.substr(0, 1));
    result.firstCharBytes = bytes;
    result.firstCharChanged = changed;
    result.answerCharBytes += bytes;
    ++result.answerChars;
  }
  answer(std::string_view(applicant.handle).substr(1), true);
  const std::vector<std::string> personal = applicant.personalAnswers();
  for (std::size_t i = 1; i + 1 < personal.size(); ++i) {
    const std::string& a = personal[i];
    meter.press("\r");
    answer(a, true);
  }
  meter.press("\r");
  answer(applicant.age, true);

  meter.begin("review");
  meter.press("\r");
  expectScreen(run, rowHas(run.vt(), 14, "Correct [Y/n] :"), "the review question");
  answer("Y", true);

  meter.begin("courier");
  meter.press("\r");
  expectScreen(run, rowHas(run.vt(), 10, "[Y/N]"), "the first courier question");
  answer("y", true);
  for (const std::string& a : applicant.courierAnswers()) {
    meter.press("\r");
    answer(a, true);
  }

  meter.begin("farewell");
  run.type("\r");
  const rusage usage = run.finish();
  const Clock::time_point end = Clock::now();
  meter.look();
  expectScreen(run, rowHas(run.vt(), 10, "THANK YOU FOR YOUR INTEREST IN QUiCKSAND!"),
               "the farewell screen");
  ++result.screens.back().keys;

  result.msTotal = msSince(run.started(), end);
  result.maxRssKb = usage.ru_maxrss;
  std::error_code ec;
  result.recordBytes = std::filesystem::file_size(run.dir() + "/JOHNNY", ec);
  if (ec) fail("the run left no record file JOHNNY");
  result.unknownSequences = run.vt().unknown.size();
  if (!run.vt().unknown.empty()) result.firstUnknown = run.vt().unknown.front();
  return result;
}

// ---------------------------------------------------------------------------
// Keys at the menu prompt: a paste, and keys typed one at a time

void toMenuPrompt(PtyRun& run) {
  expectScreen(run, run.readUntil([&] { return showsTitle(run.vt()); }, 10000), "the title screen");
  run.settle(100);
  run.press("x");
  expectScreen(run, run.readUntil([&] { return showsMenuPrompt(run.vt()); }), "the menu prompt");
  run.settle(50);
}

// Where the n-th character of an answer typed from row 16, column 44 shows.
std::pair<int, int> cellOfCharacter(int n) {
  const int offset = 43 + n;  // 0-based column of the character on row 16
  return {16 + offset / 80, 1 + offset % 80};
}

struct PasteRun {
  std::uint64_t bytes = 0, reads = 0;
  int bells = 0, changed = 0, cellsWritten = 0;
  int charactersShown = 0;
  double msToLastByte = 0;
  long maxRssKb = 0;
};

PasteRun pasteRun(const Options& options) {
  PasteRun result;
  PtyRun run(options);
  toMenuPrompt(run);
  std::string paste;
  for (int i = 0; i < 300; ++i) paste += static_cast<char>('a' + i % 26);

  const Snapshot before = snapshot(run.vt());
  const std::uint64_t bytes0 = run.bytes(), reads0 = run.reads();
  const int bells0 = run.vt().bells, written0 = run.vt().cellsWritten;
  const Clock::time_point sent = Clock::now();
  Clock::time_point last = sent;
  run.type(paste);  // one write of 300 bytes
  while (run.readSome(300, [&](Clock::time_point at) { last = at; })) {
  }
  result.bytes = run.bytes() - bytes0;
  result.reads = run.reads() - reads0;
  result.bells = run.vt().bells - bells0;
  result.cellsWritten = run.vt().cellsWritten - written0;
  result.changed = changedCells(before, snapshot(run.vt()));
  result.msToLastByte = msSince(sent, last);
  for (int n = 0; n < 300; ++n) {
    const auto [row, column] = cellOfCharacter(n);
    if (row > 24) break;
    if (run.vt().at(row, column).glyph != std::string(1, paste[static_cast<std::size_t>(n)])) {
      break;
    }
    ++result.charactersShown;
  }
  run.type("\r");  // not "1": straight to the farewell
  result.maxRssKb = run.finish().ru_maxrss;
  return result;
}

struct LatencyRun {
  std::vector<double> ms;
  std::uint64_t bytes = 0;
  int changed = 0;
};

LatencyRun latencyRun(const Options& options) {
  LatencyRun result;
  PtyRun run(options);
  toMenuPrompt(run);
  Snapshot last = snapshot(run.vt());
  const std::uint64_t bytes0 = run.bytes();
  for (int n = 0; n < options.latencyKeys; ++n) {
    const char c = static_cast<char>('a' + n % 26);
    const auto [row, column] = cellOfCharacter(n);
    const auto [nextRow, nextColumn] = cellOfCharacter(n + 1);
    const std::string glyph(1, c);
    // The echo is complete when the character shows in its cell and the
    // cursor stands behind it.
    auto echoed = [&] {
      const VirtualTerminal& vt = run.vt();
      return vt.at(row, column).glyph == glyph && vt.row() == nextRow &&
             vt.column() == nextColumn && vt.cursorVisible();
    };
    const Clock::time_point sent = Clock::now();
    run.type(glyph);
    Clock::time_point at = sent;
    if (!run.readUntil(echoed, 5000, [&](Clock::time_point t) { at = t; })) {
      expectScreen(run, false, ("the echo of key " + std::to_string(n + 1)).c_str());
    }
    result.ms.push_back(msSince(sent, at));
    Snapshot now = snapshot(run.vt());
    result.changed += changedCells(last, now);
    last = std::move(now);
  }
  result.bytes = run.bytes() - bytes0;
  run.type("\x1b");  // Esc: the line emptied
  run.settle(100);
  run.type("\r");
  run.finish();
  return result;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  const std::size_t i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// ---------------------------------------------------------------------------
// The start race: how soon the first screen is complete, against a C program
// that writes a screen like the title with one write and against dialog's
// form, started in turn (A B C A B C ...) so a drift of the machine's speed
// touches all alike.

bool showsAnywhere(const VirtualTerminal& vt, std::string_view text) {
  for (int r = 1; r <= 25; ++r) {
    if (rowHas(vt, r, text)) return true;
  }
  return false;
}

struct Contender {
  std::string name;
  std::vector<std::string> command;
  std::function<bool(const VirtualTerminal&)> drawn;
  std::vector<double> ms;
  std::vector<long> maxRssKb;     // up to the screen being drawn
  std::vector<long> minorFaults;  // page faults up to then (pages first touched)
  std::vector<double> cpuMs;      // user and system time up to then
};

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string dir(rest.substr(0, colon));
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

// dialog's form with the first two questions of the personal form.
std::vector<std::string> dialogForm() {
  return {"dialog",
          "--form",
          "QUiCKSAND COURiER APPLiCATiON",
          "20",
          "70",
          "9",
          "What Is Your Handle:",
          "1",
          "1",
          "",
          "1",
          "24",
          "30",
          "0",
          "Real Name:",
          "2",
          "1",
          "",
          "2",
          "24",
          "30",
          "0"};
}

Contender contender(std::string name, std::vector<std::string> command,
                    std::function<bool(const VirtualTerminal&)> drawn) {
  Contender c;
  c.name = std::move(name);
  c.command = std::move(command);
  c.drawn = std::move(drawn);
  return c;
}

void titleRace(const Options& options) {
  std::vector<Contender> field;
  field.push_back(contender("crform", {options.program}, showsTitle));
  for (const std::string& other : options.others) {
    field.push_back(contender("crform (" + other + ")", {other}, showsTitle));
  }
  field.push_back(contender("one write (C)", {CRFORM_ONE_WRITE_TITLE}, showsTitle));
  const bool dialog = onPath("dialog");
  if (dialog) {
    field.push_back(contender("dialog --form", dialogForm(), [](const VirtualTerminal& vt) {
      return showsAnywhere(vt, "What Is Your Handle:") && showsAnywhere(vt, "Real Name:") &&
             showsAnywhere(vt, "Cancel");
    }));
  }
  for (int round = 0; round < options.titleRounds; ++round) {
    for (Contender& c : field) {
      PtyRun run(options, c.command);
      std::optional<Clock::time_point> drawnAt;
      run.readUntil([&] { return drawnAt.has_value(); }, 10000,
                    [&](Clock::time_point at) {
                      if (!drawnAt && c.drawn(run.vt())) drawnAt = at;
                    });
      if (!drawnAt) expectScreen(run, false, (c.name + "'s first screen").c_str());
      c.ms.push_back(msSince(run.started(), *drawnAt));
      const rusage usage = run.kill();
      c.maxRssKb.push_back(usage.ru_maxrss);
      c.minorFaults.push_back(usage.ru_minflt);
      c.cpuMs.push_back(static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3);
    }
  }

  // Each ratio is taken round by round, then its median quoted.
  auto medianRatio = [](const Contender& a, const Contender& b) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < a.ms.size(); ++i) ratios.push_back(a.ms[i] / b.ms[i]);
    return percentile(ratios, 0.5);
  };
  std::printf("\nStart to the first screen drawn, %d alternated rounds (ms)\n",
              options.titleRounds);
  std::printf("  %-40s %7s %7s %7s %7s %7s %9s %7s %7s\n", "program", "min", "median", "max",
              "x write", "x dialog", "peak KiB", "faults", "cpu ms");
  const Contender& yardstick = field[1 + options.others.size()];
  for (const Contender& c : field) {
    std::vector<double> rss(c.maxRssKb.begin(), c.maxRssKb.end());
    std::vector<double> faults(c.minorFaults.begin(), c.minorFaults.end());
    std::printf("  %-40s %7.2f %7.2f %7.2f %7.2f %7.2f %9.0f %7.0f %7.2f\n", c.name.c_str(),
                percentile(c.ms, 0.0), percentile(c.ms, 0.5), percentile(c.ms, 1.0),
                medianRatio(c, yardstick), dialog ? medianRatio(c, field.back()) : 0.0,
                percentile(rss, 0.5), percentile(faults, 0.5), percentile(c.cpuMs, 0.5));
  }
  std::printf(
      "  (peak KiB: ru_maxrss up to that screen; faults: minor page faults, the pages\n"
      "   first touched; cpu ms: user and system time; all medians)\n");
  if (dialog) {
    // dialog's whole run: the first answer typed, then Enter.
    PtyRun run(options, dialogForm());
    expectScreen(run, run.readUntil([&] { return field.back().drawn(run.vt()); }), "dialog's form");
    run.settle(50);
    for (const char* key : {"J", "o", "h", "n", "n", "y", "\r"}) {
      run.press(key);
    }
    std::printf("  peak memory of dialog's whole run (an answer, Enter): %ld KiB\n",
                run.finish().ru_maxrss);
  } else {
    std::printf("  (dialog is not installed: no dialog --form in the race)\n");
  }
}

// ---------------------------------------------------------------------------

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) fail("missing value after " + a);
      return argv[++i];
    };
    if (a == "--program") {
      o.program = value();
    } else if (a == "--term") {
      o.term = value();
    } else if (a == "--title-race") {
      o.titleRounds = std::max(1, std::atoi(value().c_str()));
    } else if (a == "--also") {
      o.others.push_back(value());
    } else if (a == "--keys") {
      o.latencyKeys = std::max(1, std::min(255, std::atoi(value().c_str())));
    } else {
      fail("unknown argument " + a +
           " (use --program PATH, --term NAME, --keys N, --title-race N, --also PATH)");
    }
  }
  if (::access(o.program.c_str(), X_OK) != 0) fail("no program at " + o.program);
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  std::printf("crform on a pseudo-terminal: 80x25, TERM=%s, LANG=C.UTF-8\n\n",
              options.term.c_str());

  if (options.titleRounds > 0) {
    titleRace(options);
    return 0;
  }

  const TypicalRun typical = typicalRun(options);
  std::printf("The typical run (every key typed alone, its echo awaited)\n");
  std::printf("  %-9s %5s %8s %6s %8s %8s %8s %10s %6s\n", "screen", "keys", "bytes", "reads",
              "changed", "net", "written", "bytes/chg", "bells");
  Screen total{"total"};
  for (const Screen& s : typical.screens) {
    std::printf("  %-9s %5d %8llu %6llu %8d %8d %8d %10.2f %6d\n", s.name, s.keys,
                static_cast<unsigned long long>(s.bytes), static_cast<unsigned long long>(s.reads),
                s.changed, s.netChanged, s.cellsWritten,
                s.changed ? static_cast<double>(s.bytes) / s.changed : 0.0, s.bells);
    total.keys += s.keys;
    total.bytes += s.bytes;
    total.reads += s.reads;
    total.changed += s.changed;
    total.cellsWritten += s.cellsWritten;
    total.bells += s.bells;
  }
  std::printf("  %-9s %5d %8llu %6llu %8d %8s %8d %10.2f %6d\n", total.name, total.keys,
              static_cast<unsigned long long>(total.bytes),
              static_cast<unsigned long long>(total.reads), total.changed, "", total.cellsWritten,
              total.changed ? static_cast<double>(total.bytes) / total.changed : 0.0, total.bells);
  std::printf(
      "  (changed: cells whose look changed, summed key by key; net: between the\n"
      "   screen's start and end; written: cells the terminal was told to write)\n");
  std::printf(
      "  the title's changed cells include the black background set on all 2000;\n"
      "  %d of them hold a glyph\n",
      typical.titleGlyphs);
  std::printf(
      "  one character typed (\"J\" at the handle prompt): %llu bytes, %d cell(s) changed\n",
      static_cast<unsigned long long>(typical.firstCharBytes), typical.firstCharChanged);
  std::printf("  answer characters: %d keys, %.1f bytes each on average\n", typical.answerChars,
              typical.answerChars
                  ? static_cast<double>(typical.answerCharBytes) / typical.answerChars
                  : 0.0);
  std::printf("  start to first byte: %.1f ms; start to the title drawn: %.1f ms\n",
              typical.msToFirstByte, typical.msToTitle);
  std::printf("  whole run: %.0f ms (with the pauses of this driver); record file %llu bytes\n",
              typical.msTotal, static_cast<unsigned long long>(typical.recordBytes));
  std::printf("  peak memory (ru_maxrss of the program): %ld KiB\n", typical.maxRssKb);
  if (typical.unknownSequences > 0) {
    std::printf("  note: the emulator did not know %zu sequence(s), the first \"%s\"\n",
                typical.unknownSequences, typical.firstUnknown.c_str());
  }

  const PasteRun paste = pasteRun(options);
  std::printf("\nA paste of 300 characters at the menu prompt (one write of 300 bytes)\n");
  std::printf("  bytes received %llu in %llu read(s), bells %d, cells changed %d, written %d\n",
              static_cast<unsigned long long>(paste.bytes),
              static_cast<unsigned long long>(paste.reads), paste.bells, paste.changed,
              paste.cellsWritten);
  std::printf("  characters shown in the line: %d; last byte %.1f ms after the paste\n",
              paste.charactersShown, paste.msToLastByte);

  const LatencyRun latency = latencyRun(options);
  std::printf("\nKey to echo at the menu prompt, %zu keys one at a time\n", latency.ms.size());
  std::printf("  median %.3f ms, p95 %.3f ms, max %.3f ms\n", percentile(latency.ms, 0.5),
              percentile(latency.ms, 0.95), percentile(latency.ms, 1.0));
  std::printf("  bytes %llu (%.1f per key) for %d changed cells\n",
              static_cast<unsigned long long>(latency.bytes),
              static_cast<double>(latency.bytes) / static_cast<double>(latency.ms.size()),
              latency.changed);
  return 0;
}
