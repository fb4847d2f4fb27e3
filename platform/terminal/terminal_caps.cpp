#include "platform/terminal/terminal_caps.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string_view>
#include <utility>

// term.h defines every capability name as a macro; these two would clash
// with names used here.
#include <term.h>
#undef columns
#undef bell

namespace crform::platform {
namespace {

// Drops terminfo padding, "$<5>" or "$<2*/>".
std::string withoutPadding(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '$' && i + 1 < s.size() && s[i + 1] == '<') {
      const std::size_t close = s.find('>', i + 2);
      if (close != std::string_view::npos) {
        const std::string_view inside = s.substr(i + 2, close - i - 2);
        if (!inside.empty() &&
            inside.find_first_not_of("0123456789.*/") == std::string_view::npos) {
          i = close;
          continue;
        }
      }
    }
    out += s[i];
  }
  return out;
}

std::string stringCap(const char* name) {
  const char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return {};
  return withoutPadding(s);
}

}  // namespace

std::optional<TerminalCapabilities> TerminalCapabilities::fromTerminfo(const char* name) {
  int status = 0;
  TERMINAL* previous = cur_term;
  if (setupterm(name, -1, &status) != 0) {
    set_curterm(previous);
    return std::nullopt;
  }
  TerminalCapabilities c;
  const char* term = name ? name : std::getenv("TERM");
  c.name = term ? term : "";
  c.colours = std::max(0, tigetnum("colors"));
  c.rows = std::max(0, tigetnum("lines"));
  c.columns = std::max(0, tigetnum("cols"));
  c.autoMargins = tigetflag("am") > 0;
  c.newlineGlitch = tigetflag("xenl") > 0;
  c.cursorAddress = stringCap("cup");
  c.clearScreen = stringCap("clear");
  c.exitAttributes = stringCap("sgr0");
  c.bold = stringCap("bold");
  c.blink = stringCap("blink");
  c.foreground = stringCap("setaf");
  c.background = stringCap("setab");
  c.hideCursor = stringCap("civis");
  c.showCursor = stringCap("cnorm");
  c.veryVisibleCursor = stringCap("cvvis");
  c.setCursorStyle = stringCap("Ss");
  c.keypadTransmit = stringCap("smkx");
  c.keypadLocal = stringCap("rmkx");
  c.eraseCharacters = stringCap("ech");
  c.cursorLeft = stringCap("cub1");
  c.carriageReturn = stringCap("cr");
  c.cursorRight = stringCap("cuf1");
  c.cursorUp = stringCap("cuu1");
  c.cursorDown = stringCap("cud1");
  c.parmRight = stringCap("cuf");
  c.parmLeft = stringCap("cub");
  c.parmUp = stringCap("cuu");
  c.parmDown = stringCap("cud");
  c.home = stringCap("home");
  c.columnAddress = stringCap("hpa");
  c.rowAddress = stringCap("vpa");
  c.clearToEndOfLine = stringCap("el");
  c.clearToEndOfScreen = stringCap("ed");
  c.backColourErase = tigetflag("bce") > 0;
  c.bell = stringCap("bel");
  c.enterLineDrawing = stringCap("smacs");
  c.exitLineDrawing = stringCap("rmacs");
  c.enableLineDrawing = stringCap("enacs");
  c.lineDrawingMap = stringCap("acsc");
  c.autoMarginsOff = stringCap("rmam");
  c.autoMarginsOn = stringCap("smam");
  // Everything is copied out; tiparm() needs no loaded entry.
  TERMINAL* mine = set_curterm(previous);
  if (mine != nullptr && mine != previous) del_curterm(mine);
  return c;
}

TerminalCapabilities TerminalCapabilities::ansi() {
  TerminalCapabilities c;
  c.name = "ansi (built in)";
  c.colours = 8;
  c.autoMargins = true;
  c.newlineGlitch = true;
  c.cursorAddress = "\x1b[%i%p1%d;%p2%dH";
  c.clearScreen = "\x1b[H\x1b[2J";
  c.exitAttributes = "\x1b[m";
  c.bold = "\x1b[1m";
  c.blink = "\x1b[5m";
  c.foreground = "\x1b[3%p1%dm";
  c.background = "\x1b[4%p1%dm";
  c.hideCursor = "\x1b[?25l";
  c.showCursor = "\x1b[?25h";
  c.clearToEndOfLine = "\x1b[K";
  c.clearToEndOfScreen = "\x1b[J";
  c.bell = '\a';  // a char: g++ 12 warns falsely (-Wrestrict) on the literal "\a" here
  return c;
}

TerminalCapabilities TerminalCapabilities::ansiBbs() {
  // The plain ANSI sequences, on a line of 80x25 whose client wraps at once.
  TerminalCapabilities c = ansi();
  c.name = "ansi-bbs (built in)";
  c.rows = 25;
  c.columns = 80;
  // Autowrap is off for the whole run, so no cell wraps, the bottom-right
  // one included.
  c.autoMargins = false;
  c.newlineGlitch = false;
  c.autowrapOff = "\x1b[?7l";
  c.autowrapOn = "\x1b[?7h";
  // SGR with its 0 written out: the form every BBS client reads. What it
  // leaves is the client's own colours, light grey on black on a PC-like
  // client but not on a telnet client in a terminal, so the colours are
  // always set after it.
  c.exitAttributes = "\x1b[0m";
  // The clear is ansi()'s, home then ED 2: ANSI.SYS and CTerm home the
  // cursor with ED 2, a VT100 does not, and qodem's ED 2 from the
  // bottom-right corner (where the screen check leaves the cursor) leaves a
  // cell of the last column as it was; from home every client clears it
  // all and the cursor is known. ANSI.SYS erases the whole screen only
  // (CSI 2 J) and the line (ansi()'s CSI K), not to the screen's end.
  c.clearToEndOfScreen.clear();
  c.backColourErase = true;
  c.eraseTakesAttributes = true;
  c.carriageReturn = "\r";
  c.cursorDown = "\n";
  c.cursorLeft = "\b";
  c.cursorRight = "\x1b[C";
  c.cursorUp = "\x1b[A";
  c.parmRight = "\x1b[%p1%dC";
  c.parmLeft = "\x1b[%p1%dD";
  c.parmUp = "\x1b[%p1%dA";
  c.parmDown = "\x1b[%p1%dB";
  c.home = "\x1b[H";
  return c;
}

bool TerminalCapabilities::isLinuxConsole() const {
  return name == "linux" || name.rfind("linux-", 0) == 0;
}

std::string withParameters(const std::string& capability, int a) {
  if (capability.empty()) return {};
  const char* s = tiparm(capability.c_str(), a);
  return s ? std::string(s) : std::string();
}

std::string withParameters(const std::string& capability, int a, int b) {
  if (capability.empty()) return {};
  const char* s = tiparm(capability.c_str(), a, b);
  return s ? std::string(s) : std::string();
}

namespace {

// The plain ANSI cursor address: ESC [, the 1-based row, ';', the 1-based
// column, 'H'.
constexpr std::string_view kPlainCursorAddress = "\x1b[%i%p1%d;%p2%dH";

// %d of a parameter, as tiparm writes it (printf's %d).
void appendNumber(std::string& out, int n) {
  char digits[16];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

}  // namespace

CursorAddressing::CursorAddressing(std::string capability)
    : capability_(std::move(capability)), direct_(capability_ == kPlainCursorAddress) {}

void CursorAddressing::append(std::string& out, int row, int column) const {
  if (!direct_) {
    if (capability_.empty()) return;
    if (const char* s = tiparm(capability_.c_str(), row, column)) out += s;
    return;
  }
  out += "\x1b[";
  appendNumber(out, row + 1);
  out += ';';
  appendNumber(out, column + 1);
  out += 'H';
}

void CursorAddressing::appendShortest(std::string& out, int row, int column) const {
  if (!direct_) {
    append(out, row, column);
    return;
  }
  // The row is left out only where the column is too (CSI H, CSI row H):
  // qodem, among BBS clients, draws CSI ; column H as text.
  out += "\x1b[";
  if (row != 0 || column != 0) appendNumber(out, row + 1);
  if (column != 0) {
    out += ';';
    appendNumber(out, column + 1);
  }
  out += 'H';
}

SequenceWithParameter::SequenceWithParameter(std::string capability)
    : capability_(std::move(capability)) {
  const std::string_view s = capability_;
  for (const std::string_view head :
       {std::string_view("\x1b[%p1%d"), std::string_view("\x1b[%i%p1%d")}) {
    if (s.size() == head.size() + 1 && s.starts_with(head) && s.back() >= '@' && s.back() <= '~') {
      final_ = s.back();
      offset_ = head.find("%i") == std::string_view::npos ? 0 : 1;
    }
  }
}

void SequenceWithParameter::append(std::string& out, int n) const {
  if (final_ == 0) {
    out += withParameters(capability_, n);
    return;
  }
  // A parameter of 1 is the default of every such sequence, left out.
  out += "\x1b[";
  if (n + offset_ != 1) appendNumber(out, n + offset_);
  out += final_;
}

}  // namespace crform::platform
