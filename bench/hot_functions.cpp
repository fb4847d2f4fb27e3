// Google Benchmark figures for the functions every keystroke and every screen
// goes through: printing on the text screen, the line editor on a scripted
// keyboard, the two field scans, the terminal renderer's frame diff and the
// terminal key decoder. The editor and whole-run cases render each frame the
// console presents through the real renderer (xterm-256color, UTF-8 glyphs),
// so their counters say how many bytes and frames a terminal would get.
//
// These print figures; nothing here checks a time.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/application.hpp"
#include "app/screens.hpp"
#include "console/console.hpp"
#include "console/display.hpp"
#include "console/field_scan.hpp"
#include "platform/terminal/terminal_keys.hpp"
#include "platform/terminal/terminal_renderer.hpp"
#include "tests/console_fixture.hpp"
#include "tests/test_applicant.hpp"

namespace crform {
namespace {

using platform::GlyphSet;
using platform::TerminalCapabilities;
using platform::TerminalKeyDecoder;
using platform::TerminalRenderer;

constexpr platform::TerminalSize kScreenSize{TextScreen::rows, TextScreen::columns};

const TerminalCapabilities& xterm() {
  static const TerminalCapabilities caps = [] {
    auto found = TerminalCapabilities::fromTerminfo("xterm-256color");
    return found ? *found : TerminalCapabilities::ansi();
  }();
  return caps;
}

// A display that renders every presented frame for xterm and keeps count.
class RenderingDisplay : public Display {
 public:
  RenderingDisplay() : renderer_(xterm(), GlyphSet::unicode()) {}
  void show(const Frame& frame) override {
    bytes += renderer_.render(frame, kScreenSize).size();
    ++frames;
  }
  void bell() override {
    bytes += renderer_.bellSequence().size();
    ++bells;
  }
  std::uint64_t bytes = 0, frames = 0, bells = 0;

 private:
  TerminalRenderer renderer_;
};

// The test fakes (scripted keys, streams, a temporary directory, sound) with
// the rendering display in place of the recording one.
struct BenchConsole {
  testing::TestConsole fakes;
  RenderingDisplay display;
  std::unique_ptr<Console> console;

  BenchConsole() { rebuild(); }
  void rebuild() {
    console = std::make_unique<Console>(
        PlatformSeams{display, fakes.keys, fakes.streams, fakes.files, fakes.tone, fakes.clock});
    console->endPath.setClosingPause(0);
  }
  TextScreen& screen() { return console->screen; }
  testing::ScriptedKeys& keys() { return fakes.keys; }
};

// ---------------------------------------------------------------------------
// Text screen

std::string times(int n, char c) {
  return std::string(static_cast<std::size_t>(n), c);
}

// The personal form's heading and nine question lines, as the form prints
// them (code page 437 rules and bullets included).
void printFormScreen(TextScreen& screen) {
  static const std::string rule = times(2, '\xC4') + times(21, '\xCD') + times(2, '\xC4');
  static const char* const questions[] = {
      "\xF9\xC4\xCD][ What Is Your Handle: ",
      "\xF9\xC4\xCD][ What is Your Real Name : ",
      "\xF9\xC4\xCD][ What is Your Voice Phone # : ",
      "\xF9\xC4\xCD][ What is Your Data Phone # : ",
      "\xF9\xC4\xCD][ What is your Street address : ",
      "\xF9\xC4\xCD][ What City do you live in : ",
      "\xF9\xC4\xCD][ What Is Your State/Province : ",
      "\xF9\xC4\xCD][ Your ZipCode : ",
      "\xF9\xC4\xCD][ Your Age : ",
  };
  screen.clear();
  screen.setForeground(9);
  screen.moveCursor(1, 25);
  screen.printLine(rule);
  screen.setForeground(1);
  screen.moveCursor(2, 25);
  screen.printLine("   COURiER APPLiCATiON");
  screen.setForeground(5);
  screen.moveCursor(9, 1);
  for (const char* q : questions) {
    screen.print(q);
    screen.printLine("John Doe");
  }
}

void BM_TextScreen_FormScreen(benchmark::State& state) {
  testing::TestConsole t;
  for (auto _ : state) {
    printFormScreen(t.screen());
    benchmark::DoNotOptimize(t.screen().cell(9, 1));
  }
}
BENCHMARK(BM_TextScreen_FormScreen);

// The application's own main menu: clear, eleven box lines, seventeen
// recolourings.
void BM_TextScreen_MainMenu(benchmark::State& state) {
  testing::TestConsole t;
  for (auto _ : state) {
    showMainMenu(*t.console);
    benchmark::DoNotOptimize(t.screen().cell(5, 18));
  }
}
BENCHMARK(BM_TextScreen_MainMenu);

// printLine of a 40-character text on a row in the middle: no scrolling.
void BM_TextScreen_PrintLine40(benchmark::State& state) {
  testing::TestConsole t;
  const std::string text = "How Long Have You Been Calling Out? 5 y";
  for (auto _ : state) {
    t.screen().moveCursor(12, 20);
    t.screen().printLine(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_TextScreen_PrintLine40);

// printLine on row 24: every line scrolls the text area up by one.
void BM_TextScreen_PrintLineScrolling(benchmark::State& state) {
  testing::TestConsole t;
  const std::string text = "Redo from start";
  t.screen().moveCursor(24, 1);
  for (auto _ : state) t.screen().printLine(text);
  benchmark::DoNotOptimize(t.screen().cell(23, 1));
}
BENCHMARK(BM_TextScreen_PrintLineScrolling);

// print of a 255-character answer from column 37: the line-fit rule and
// the deferred wrap over four rows.
void BM_TextScreen_PrintWrapping255(benchmark::State& state) {
  testing::TestConsole t;
  const std::string text = times(255, 's');
  for (auto _ : state) {
    t.screen().moveCursor(5, 37);
    t.screen().print(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 255);
}
BENCHMARK(BM_TextScreen_PrintWrapping255);

// ---------------------------------------------------------------------------
// Line editor

void reportDisplay(benchmark::State& state, const RenderingDisplay& d, std::uint64_t bytes0,
                   std::uint64_t frames0, std::uint64_t bells0, double keysPerLine) {
  const double lines = static_cast<double>(state.iterations());
  state.counters["bytes/line"] = static_cast<double>(d.bytes - bytes0) / lines;
  state.counters["frames/line"] = static_cast<double>(d.frames - frames0) / lines;
  state.counters["bells/line"] = static_cast<double>(d.bells - bells0) / lines;
  state.counters["bytes/key"] = static_cast<double>(d.bytes - bytes0) / lines / keysPerLine;
  state.counters["keys"] = benchmark::Counter(lines * keysPerLine, benchmark::Counter::kIsRate);
}

// The text with the case of its letters swapped: every letter's cell shows
// something else, so a run of lines changes the cells every time.
std::string swapCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 32);
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c + 32);
    }
  }
  return out;
}

// One answer edited at the menu prompt's place on the screen (row 16,
// column 44), the keys typed (a line end follows the text). Every other
// line is typed with its letters' case swapped, so that the cells change
// as they do on a fresh prompt.
void editLines(benchmark::State& state, std::string_view typed, bool oneAtATime) {
  const std::string texts[2] = {std::string(typed), swapCase(typed)};
  std::size_t turn = 0;
  BenchConsole b;
  b.keys().pauseWaiting = oneAtATime;  // "no key waiting": each key is placed alone
  b.screen().clear();
  b.console->present();
  const std::uint64_t bytes0 = b.display.bytes, frames0 = b.display.frames,
                      bells0 = b.display.bells;
  for (auto _ : state) {
    b.screen().moveCursor(16, 44);
    b.keys().type(texts[turn++ % 2]);
    b.keys().type("\r");
    EditedLine line = b.console->editor.editLine();
    benchmark::DoNotOptimize(line);
  }
  reportDisplay(state, b.display, bytes0, frames0, bells0, static_cast<double>(typed.size() + 1));
}

void BM_LineEditor_TypedOneAtATime(benchmark::State& state) {
  editLines(state, "John Doe", true);
}
BENCHMARK(BM_LineEditor_TypedOneAtATime);

// Typed ahead: the keys are all waiting, placed in blocks of 16.
void BM_LineEditor_TypedAhead255(benchmark::State& state) {
  editLines(state, times(255, 'x'), false);
}
BENCHMARK(BM_LineEditor_TypedAhead255);

// A paste of 300 characters: the first 255 end up in the line, the rest is
// refused with the bell.
void BM_LineEditor_Paste300(benchmark::State& state) {
  std::string paste;
  for (int i = 0; i < 300; ++i) paste += static_cast<char>('a' + i % 26);
  editLines(state, paste, false);
}
BENCHMARK(BM_LineEditor_Paste300);

// Editing keys one at a time: Home, Ctrl-Right twice, Ins, three
// characters, End, Backspace, on a 60-character line.
void BM_LineEditor_EditingKeys(benchmark::State& state) {
  BenchConsole b;
  b.keys().pauseWaiting = true;
  b.screen().clear();
  b.console->present();
  const std::string texts[2] = {
      "Bob Carl Dave Eve Fred Gina Hank Ivan Judy Karl Liam Mona Ned",
      swapCase("Bob Carl Dave Eve Fred Gina Hank Ivan Judy Karl Liam Mona Ned")};
  std::size_t turn = 0;
  const std::uint64_t bytes0 = b.display.bytes, frames0 = b.display.frames;
  for (auto _ : state) {
    b.screen().moveCursor(14, 20);
    b.keys().type(texts[turn++ % 2]);
    b.keys().press(Key::extended(scan::home));
    b.keys().press(Key::extended(scan::ctrlRight));
    b.keys().press(Key::extended(scan::ctrlRight));
    b.keys().press(Key::extended(scan::insert));
    b.keys().type(turn % 2 ? "Al " : "aL ");
    b.keys().press(Key::extended(scan::end));
    b.keys().press(Key::character(8));
    b.keys().type("\r");
    EditedLine line = b.console->editor.editLine();
    benchmark::DoNotOptimize(line);
  }
  const double lines = static_cast<double>(state.iterations());
  state.counters["bytes/line"] = static_cast<double>(b.display.bytes - bytes0) / lines;
  state.counters["frames/line"] = static_cast<double>(b.display.frames - frames0) / lines;
}
BENCHMARK(BM_LineEditor_EditingKeys);

// ---------------------------------------------------------------------------
// Field scans

const std::vector<std::string>& numberLines() {
  static const std::vector<std::string> lines = {
      "33",
      "  5551234567 ",
      "-1.5E+10",
      "1 000 000",
      "&HFFFF",
      "&O177777",
      "&HFFFFFFFF",
      "3.4028235E38",
      "1E39",
      "1.5%",
      "12abc",
      "0.000000000000000000000000000000000000000000001",
      "123456789012345678901234",
      "2.5",
      "",
      "1,2",
  };
  return lines;
}

void BM_ScanNumber_Mixed(benchmark::State& state) {
  const auto& lines = numberLines();
  std::int64_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& line : lines) {
      NumberField f = scanNumber(line);
      benchmark::DoNotOptimize(f);
      bytes += static_cast<std::int64_t>(line.size());
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ScanNumber_Mixed);

void BM_ScanNumber_Plain(benchmark::State& state) {
  for (auto _ : state) {
    NumberField f = scanNumber("12");
    benchmark::DoNotOptimize(f);
  }
}
BENCHMARK(BM_ScanNumber_Plain);

void BM_ScanTextField(benchmark::State& state) {
  static const std::string cases[] = {
      "John Doe",  "   Springfield     ",     "\"Bob, Carl, Dave\"",
      "Bob, Carl", "\"open quote to the end", times(255, 'a'),
  };
  const std::string& line = cases[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) {
    TextField f = scanTextField(line);
    benchmark::DoNotOptimize(f);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(line.size()));
  state.SetLabel(line.size() > 30 ? "255 bytes" : line);
}
BENCHMARK(BM_ScanTextField)->DenseRange(0, 5);

// ---------------------------------------------------------------------------
// Terminal renderer

struct Screens {
  Frame blank, title, menu, form;
};

const Screens& screens() {
  static const Screens s = [] {
    testing::TestConsole t;
    t.keys.type("x");
    Screens out;
    t.screen().clear();
    out.blank = Frame::of(t.screen());
    showTitleScreen(*t.console);
    out.title = Frame::of(t.screen());
    showMainMenu(*t.console);
    out.menu = Frame::of(t.screen());
    printFormScreen(t.screen());
    out.form = Frame::of(t.screen());
    return out;
  }();
  return s;
}

// Cells that look different (what a careful diff must send): glyph,
// colours and blink, or for two blanks (space, 0 or 255) the background.
int changedCells(const Frame& a, const Frame& b) {
  auto blank = [](std::uint8_t c) { return c == 0x00 || c == 0x20 || c == 0xFF; };
  int n = 0;
  for (std::size_t i = 0; i < a.cells.size(); ++i) {
    const Cell& x = a.cells[i];
    const Cell& y = b.cells[i];
    const bool same =
        blank(x.character) && blank(y.character) ? x.background == y.background : x == y;
    n += same ? 0 : 1;
  }
  return n;
}

// The first frame on a terminal of unknown content: clear and draw it all.
void BM_Renderer_FullFrame(benchmark::State& state) {
  const Frame& frame = state.range(0) == 0 ? screens().title : screens().menu;
  TerminalRenderer renderer(xterm(), GlyphSet::unicode());
  std::size_t bytes = 0;
  for (auto _ : state) {
    renderer.invalidate();
    std::string out = renderer.render(frame, kScreenSize);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes/frame"] = static_cast<double>(bytes);
  state.SetLabel(state.range(0) == 0 ? "title" : "menu");
}
BENCHMARK(BM_Renderer_FullFrame)->Arg(0)->Arg(1);

// Going from one screen to the next and back: the diff of two full screens.
void BM_Renderer_ScreenChange(benchmark::State& state) {
  const Screens& s = screens();
  const Frame* pairs[][2] = {{&s.title, &s.menu}, {&s.menu, &s.form}, {&s.form, &s.blank}};
  const Frame& a = *pairs[state.range(0)][0];
  const Frame& b = *pairs[state.range(0)][1];
  TerminalRenderer renderer(xterm(), GlyphSet::unicode());
  (void)renderer.render(a, kScreenSize);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string there = renderer.render(b, kScreenSize);
    bytes += there.size();
    std::string back = renderer.render(a, kScreenSize);
    bytes += back.size();
    benchmark::DoNotOptimize(there);
    benchmark::DoNotOptimize(back);
  }
  state.counters["bytes/frame"] =
      static_cast<double>(bytes) / static_cast<double>(2 * state.iterations());
  state.counters["changed cells"] = changedCells(a, b);
  static const char* const names[] = {"title<->menu", "menu<->form", "form<->blank"};
  state.SetLabel(names[state.range(0)]);
}
BENCHMARK(BM_Renderer_ScreenChange)->DenseRange(0, 2);

// One typed character: one cell changes and the cursor moves on.
void BM_Renderer_OneCellAndCursor(benchmark::State& state) {
  Frame frame = screens().menu;
  frame.shape = CursorShape::underline;
  frame.cursor = {16, 44};
  TerminalRenderer renderer(xterm(), GlyphSet::unicode());
  (void)renderer.render(frame, kScreenSize);
  std::size_t bytes = 0;
  int column = 44;
  for (auto _ : state) {
    Cell& c = frame.cells[static_cast<std::size_t>(15 * 80 + column - 1)];
    c.character = c.character == 'a' ? 'b' : 'a';
    c.foreground = 11;
    column = column == 79 ? 44 : column + 1;
    frame.cursor = {16, column};
    std::string out = renderer.render(frame, kScreenSize);
    bytes += out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes/frame"] =
      static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Renderer_OneCellAndCursor);

// An unchanged frame: the diff finds nothing to send.
void BM_Renderer_Unchanged(benchmark::State& state) {
  TerminalRenderer renderer(xterm(), GlyphSet::unicode());
  (void)renderer.render(screens().menu, kScreenSize);
  for (auto _ : state) {
    std::string out = renderer.render(screens().menu, kScreenSize);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Renderer_Unchanged);

// Frame::of: copying the model's 2000 cells out for the renderer.
void BM_Renderer_FrameOf(benchmark::State& state) {
  testing::TestConsole t;
  printFormScreen(t.screen());
  for (auto _ : state) {
    Frame f = Frame::of(t.screen());
    benchmark::DoNotOptimize(f);
  }
}
BENCHMARK(BM_Renderer_FrameOf);

// ---------------------------------------------------------------------------
// Key decoder

// What a user's terminal sends in a session: typed text, UTF-8 letters,
// Enter, arrows and editing keys in the xterm, SS3, VT220 and rxvt forms,
// modifiers, function keys, Alt as an Esc prefix, a modifyOtherKeys and a
// kitty sequence, and a few broken sequences that must be dropped whole.
std::string mixedStream() {
  const char* const pieces[] = {
      "John Doe\r",
      "Stra\xC3\x9F"
      "e \xC3\xA9t\xC3\xA9\r",  // UTF-8 text
      "\x1b[D\x1b[D\x1b[C",
      "\x1bOH\x1bOF",                  // arrows, SS3 Home/End
      "\x1b[1;5D\x1b[1;5C",            // Ctrl-Left, Ctrl-Right
      "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",  // Ins, Del, PgUp, PgDn
      "\x1b[15~\x1b[24;2~",            // F5, Shift-F12
      "\x1bOP\x1b[[A",                 // F1, Linux console F1
      "\x1b[7~\x1b[8~\x1b[a",          // rxvt Home, End, Shift-Up
      "\x1bx\x1b\x1b[A",               // Alt-x, Alt-Up
      "\x1b[27;5;13~\x1b[99;5u",       // modifyOtherKeys, kitty
      "\x1b[99;99;99;99;99~",
      "\x1b[\x01",       // unknown, broken
      "\x7f\x08\t\x03",  // Backspace, Ctrl-H, Tab, Ctrl-C
      "5551234567\r",
  };
  std::string s;
  for (const char* p : pieces) s += p;
  return s;
}

void BM_KeyDecoder_MixedStream(benchmark::State& state) {
  const std::string stream = mixedStream();
  TerminalKeyDecoder decoder;
  std::int64_t now = 0;
  std::size_t keys = 0;
  for (auto _ : state) {
    decoder.feed(stream, now);
    now += 1000;
    decoder.tick(now);
    while (auto k = decoder.next()) {
      benchmark::DoNotOptimize(k);
      ++keys;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
  state.counters["keys/stream"] =
      static_cast<double>(keys) / static_cast<double>(state.iterations());
  state.counters["bytes/stream"] = static_cast<double>(stream.size());
}
BENCHMARK(BM_KeyDecoder_MixedStream);

// The same stream one byte per feed, as a slow read loop would hand it on.
void BM_KeyDecoder_ByteAtATime(benchmark::State& state) {
  const std::string stream = mixedStream();
  TerminalKeyDecoder decoder;
  std::int64_t now = 0;
  for (auto _ : state) {
    for (char c : stream) {
      decoder.feed(std::string_view(&c, 1), now);
      while (auto k = decoder.next()) benchmark::DoNotOptimize(k);
    }
    now += 1000;
    decoder.tick(now);
    while (auto k = decoder.next()) benchmark::DoNotOptimize(k);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_KeyDecoder_ByteAtATime);

// ---------------------------------------------------------------------------
// A whole run in the process: the test applicant's keys typed ahead on a
// scripted keyboard, each presented frame rendered for xterm. A fresh console
// (and temporary directory for the record file) per run.

void BM_WholeRun_TypedAhead(benchmark::State& state) {
  const std::string keys = testing::TestApplicant{.voicePhone = "5551234567"}.keys();
  std::uint64_t bytes = 0, frames = 0;
  for (auto _ : state) {
    BenchConsole b;
    b.keys().type(keys);
    Application app;
    const int code = b.console->run([&] { runApplication(app, *b.console); });
    benchmark::DoNotOptimize(code);
    bytes += b.display.bytes;
    frames += b.display.frames;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["bytes/run"] = static_cast<double>(bytes) / runs;
  state.counters["frames/run"] = static_cast<double>(frames) / runs;
}
BENCHMARK(BM_WholeRun_TypedAhead)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace crform

BENCHMARK_MAIN();
