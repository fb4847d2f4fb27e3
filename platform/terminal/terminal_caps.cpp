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
  c.clearToEndOfLine = stringCap("el");
  c.clearToEndOfScreen = stringCap("ed");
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
  // SGR with its 0 written out: the form every BBS client reads.
  c.exitAttributes = "\x1b[0m";
  // ANSI.SYS erases the whole screen only (CSI 2 J); the line it erases.
  c.clearToEndOfScreen.clear();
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

}  // namespace crform::platform
