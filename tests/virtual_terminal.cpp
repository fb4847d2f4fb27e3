#include "tests/virtual_terminal.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

#include "console/cp437.hpp"

namespace crform::testing {
namespace {}  // namespace

std::string decGraphicsGlyph(char c) {
  switch (c) {
    case 'j': return "┘";
    case 'k': return "┐";
    case 'l': return "┌";
    case 'm': return "└";
    case 'n': return "┼";
    case 'q': return "─";
    case 't': return "├";
    case 'u': return "┤";
    case 'v': return "┴";
    case 'w': return "┬";
    case 'x': return "│";
    case 'a': return "▒";
    case '0': return "█";
    case '`': return "◆";
    case '~': return "·";
    case 'f': return "°";
    case 'g': return "±";
    case 'y': return "≤";
    case 'z': return "≥";
    case '{': return "π";
    case '}': return "£";
    case '+': return "→";
    case ',': return "←";
    case '-': return "↑";
    case '.': return "↓";
    default: return std::string(1, c);
  }
}

VirtualTerminal::VirtualTerminal(VirtualTerminalOptions options)
    : options_(options), cells_(static_cast<std::size_t>(options.rows * options.columns)) {}

TerminalCell& VirtualTerminal::cell(int row, int column) {
  return cells_[static_cast<std::size_t>((row - 1) * options_.columns + (column - 1))];
}

const TerminalCell& VirtualTerminal::at(int row, int column) const {
  return cells_[static_cast<std::size_t>((row - 1) * options_.columns + (column - 1))];
}

std::string VirtualTerminal::rowText(int row) const {
  std::string out;
  for (int c = 1; c <= options_.columns; ++c) out += at(row, c).glyph;
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

void VirtualTerminal::lineFeed() {
  if (row_ < options_.rows) {
    ++row_;
    return;
  }
  ++scrolls;
  cells_.erase(cells_.begin(), cells_.begin() + options_.columns);
  cells_.resize(static_cast<std::size_t>(options_.rows * options_.columns));
}

namespace {

bool blankGlyph(const std::string& g) {
  return g == " " || g == "\u00A0";
}

bool looksAlike(const TerminalCell& a, const TerminalCell& b) {
  if (blankGlyph(a.glyph) && blankGlyph(b.glyph)) return a.background == b.background;
  return a.glyph == b.glyph && a.foreground == b.foreground && a.background == b.background &&
         a.bold == b.bold && a.blink == b.blink;
}

}  // namespace

TerminalCell VirtualTerminal::erased() const {
  TerminalCell blank;
  if (options_.codePage437) {
    blank = pen_;
    blank.glyph = " ";
    blank.written = false;
  } else if (options_.backColourErase) {
    blank.background = pen_.background;
  }
  return blank;
}

void VirtualTerminal::erase(std::size_t from, std::size_t to) {
  const TerminalCell blank = erased();
  for (std::size_t i = from; i < to && i < cells_.size(); ++i) {
    cells_[i] = blank;
    ++cellsErased;
  }
}

void VirtualTerminal::put(std::string glyph) {
  if (pendingWrap_ && autoWrap_) {
    column_ = 1;
    lineFeed();
  }
  pendingWrap_ = false;
  TerminalCell& c = cell(row_, column_);
  const TerminalCell was = c;
  c = pen_;
  c.glyph = std::move(glyph);
  c.written = true;
  ++cellsWritten;
  if (!looksAlike(was, c)) ++cellsChanged;
  if (column_ < options_.columns) {
    ++column_;
  } else if (autoWrap_) {
    if (options_.newlineGlitch) {
      pendingWrap_ = true;
    } else {
      column_ = 1;
      lineFeed();
    }
  }
}

void VirtualTerminal::sgr(const std::vector<int>& params) {
  std::vector<int> p = params.empty() ? std::vector<int>{0} : params;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const int v = p[i];
    if (v == 0) {
      pen_ = TerminalCell{};
    } else if (v == 1) {
      pen_.bold = true;
    } else if (v == 22) {
      pen_.bold = false;
    } else if (v == 5) {
      pen_.blink = true;
    } else if (v == 25) {
      pen_.blink = false;
    } else if (v == 10) {
      pcFont_ = false;
    } else if (v == 11 && options_.pcCharset) {
      pcFont_ = true;
    } else if (v >= 30 && v <= 37) {
      pen_.foreground = v - 30;
    } else if (v == 39) {
      pen_.foreground = -1;
    } else if (v >= 90 && v <= 97) {
      pen_.foreground = v - 90 + 8;
    } else if (v >= 40 && v <= 47) {
      pen_.background = v - 40;
    } else if (v == 49) {
      pen_.background = -1;
    } else if (v == 38 && i + 2 < p.size() && p[i + 1] == 5) {
      pen_.foreground = p[i + 2];
      i += 2;
    } else if (v == 48 && i + 2 < p.size() && p[i + 1] == 5) {
      pen_.background = p[i + 2];
      i += 2;
    } else {
      unknown.push_back("SGR " + std::to_string(v));
    }
  }
}

void VirtualTerminal::csi(std::string_view params, char intermediate, char final, char marker) {
  std::vector<int> p;
  {
    int value = 0;
    bool any = false;
    for (char ch : params) {
      if (ch == ';') {
        p.push_back(any ? value : 0);
        value = 0;
        any = false;
      } else {
        value = value * 10 + (ch - '0');
        any = true;
      }
    }
    if (any || !p.empty()) p.push_back(any ? value : 0);
  }
  auto param = [&](std::size_t i, int fallback) {
    return i < p.size() && p[i] != 0 ? p[i] : fallback;
  };
  const std::string name = std::string("CSI ") + (marker ? std::string(1, marker) : "") +
                           std::string(params) +
                           (intermediate ? std::string(1, intermediate) : "") + final;
  if (intermediate == ' ' && final == 'q') {
    cursorStyle_ = p.empty() ? 0 : p[0];
    return;
  }
  if (intermediate) {
    unknown.push_back(name);
    return;
  }
  if (marker != 0 && marker != '?') {
    keyMode(p, final, marker, name);
    return;
  }
  const bool privateMode = marker == '?';
  if (privateMode && final == 'u') {
    ++queries;  // the kitty protocol's flags
    return;
  }
  if (privateMode && final == 'm' && p == std::vector<int>{4}) {
    ++queries;  // xterm's modifyOtherKeys level
    return;
  }
  if (!privateMode && final == 'c' && param(0, 0) == 0) {
    ++queries;
    replies += options_.deviceAttributes;
    return;
  }
  if (!privateMode && final == 'n' && param(0, 0) == 6) {
    ++queries;  // the cursor position report
    replies += "\x1b[" + std::to_string(row_) + ";" + std::to_string(column_) + "R";
    return;
  }
  if (privateMode) {
    if (final == 'c') {
      linuxCursor_ = p.empty() ? 0 : p[0];
      return;
    }
    if (final == 'h' || final == 'l') {
      for (int v : p) {
        if (v == 25) {
          cursorVisible_ = final == 'h';
        } else if (v == 7) {
          autoWrap_ = final == 'h';
        } else if (v == 12) {
          cursorBlink_ = final == 'h' ? 1 : 0;
        } else if (v == 1) {
          applicationCursorKeys_ = final == 'h';
        } else {
          unknown.push_back(name);
        }
      }
      return;
    }
    unknown.push_back(name);
    return;
  }
  switch (final) {
    case 'H':
    case 'f':
      row_ = std::min(param(0, 1), options_.rows);
      column_ = std::min(param(1, 1), options_.columns);
      pendingWrap_ = false;
      return;
    case 'J': {
      const int mode = p.empty() ? 0 : p[0];
      ++clears;
      const std::size_t from =
          mode == 2 ? 0 : static_cast<std::size_t>((row_ - 1) * options_.columns + (column_ - 1));
      erase(from, cells_.size());
      if (mode == 2 && options_.eraseDisplayHomes) row_ = column_ = 1;
      return;
    }
    case 'K': {
      const auto start = static_cast<std::size_t>((row_ - 1) * options_.columns);
      erase(start + static_cast<std::size_t>(column_ - 1),
            start + static_cast<std::size_t>(options_.columns));
      return;
    }
    case 'A':  // CUU, CUD, CUF, CUB: stopped by the margins
      row_ = std::max(1, row_ - param(0, 1));
      pendingWrap_ = false;
      return;
    case 'B':
      row_ = std::min(options_.rows, row_ + param(0, 1));
      pendingWrap_ = false;
      return;
    case 'C':
      column_ = std::min(options_.columns, column_ + param(0, 1));
      pendingWrap_ = false;
      return;
    case 'D':
      column_ = std::max(1, column_ - param(0, 1));
      pendingWrap_ = false;
      return;
    case 'G':  // CHA (hpa), VPA (vpa)
      column_ = std::min(param(0, 1), options_.columns);
      pendingWrap_ = false;
      return;
    case 'd':
      row_ = std::min(param(0, 1), options_.rows);
      pendingWrap_ = false;
      return;
    case 'm': sgr(p); return;
    case 'X': {  // ECH: erased with the pen's background, the cursor stays
      const int n = std::min(param(0, 1), options_.columns - column_ + 1);
      for (int k = 0; k < n; ++k) {
        TerminalCell blank;
        blank.background = pen_.background;
        cell(row_, column_ + k) = blank;
      }
      pendingWrap_ = false;
      return;
    }
    case 'h':
    case 'l':
      if (p.size() == 1 && p[0] == 34) return;  // screen's cursor visibility (cnorm, cvvis)
      unknown.push_back(name);
      return;
    default: unknown.push_back(name);
  }
}

// CSI > 4 ; n m and CSI > 4 m (xterm's modifyOtherKeys, back to 0); the
// kitty protocol's stack of flags: CSI > f u pushes, CSI < n u pops n.
void VirtualTerminal::keyMode(const std::vector<int>& p, char final, char marker,
                              const std::string& name) {
  if (marker == '>' && final == 'q' && p.size() <= 1 && (p.empty() || p[0] == 0)) {
    ++queries;  // XTVERSION: this terminal has no name to give
  } else if (marker == '>' && final == 'm' && !p.empty() && p[0] == 4 && p.size() <= 2) {
    modifyOtherKeys_ = p.size() == 2 ? p[1] : 0;
  } else if (marker == '>' && final == 'u' && p.size() <= 1) {
    kittyFlags_.push_back(p.empty() ? 0 : p[0]);
  } else if (marker == '<' && final == 'u' && p.size() <= 1) {
    const std::size_t n = p.empty() || p[0] == 0 ? 1 : static_cast<std::size_t>(p[0]);
    kittyFlags_.resize(kittyFlags_.size() > n ? kittyFlags_.size() - n : 0);
  } else {
    unknown.push_back(name);
  }
}

// DCS $ q SP q ST, the cursor style asked for; every other string is unknown.
void VirtualTerminal::deviceControl(std::string_view content) {
  if (content == "$q q") {
    ++queries;
    return;
  }
  unknown.push_back("DCS " + std::string(content));
}

void VirtualTerminal::feed(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (!utf8_.empty() && (c & 0xC0) != 0x80) {
      unknown.emplace_back("broken UTF-8");
      utf8_.clear();
    }
    if (c == 0x1B) {
      if (i + 1 >= bytes.size()) {
        unknown.emplace_back("lone ESC");
        ++i;
        continue;
      }
      const char next = bytes[i + 1];
      if (next == '[') {
        std::size_t j = i + 2;
        char marker = 0;
        if (j < bytes.size() && bytes[j] >= '<' && bytes[j] <= '?') marker = bytes[j++];
        const std::size_t start = j;
        while (j < bytes.size() &&
               (std::isdigit(static_cast<unsigned char>(bytes[j])) || bytes[j] == ';'))
          ++j;
        const std::string_view params = bytes.substr(start, j - start);
        char intermediate = 0;
        if (j < bytes.size() && bytes[j] >= 0x20 && bytes[j] <= 0x2F) intermediate = bytes[j++];
        if (j >= bytes.size()) {
          unknown.emplace_back("cut CSI");
          break;
        }
        csi(params, intermediate, bytes[j], marker);
        i = j + 1;
        continue;
      }
      if (next == 'P') {
        const std::size_t end = bytes.find("\x1b\\", i + 2);
        if (end == std::string_view::npos) {
          unknown.emplace_back("cut DCS");
          break;
        }
        deviceControl(bytes.substr(i + 2, end - i - 2));
        i = end + 2;
        continue;
      }
      if (next == 'M') {  // RI: up, or the screen down from the top row
        if (row_ > 1) {
          --row_;
        } else {
          unknown.emplace_back("ESC M on the top row");
        }
        pendingWrap_ = false;
        i += 2;
        continue;
      }
      if (next == '=' || next == '>') {  // DECKPAM, DECKPNM
        applicationKeypad_ = next == '=';
        i += 2;
        continue;
      }
      if ((next == '(' || next == ')') && i + 2 < bytes.size()) {
        (next == '(' ? g0_ : g1_) = bytes[i + 2];
        i += 3;
        continue;
      }
      unknown.push_back(std::string("ESC ") + next);
      i += 2;
      continue;
    }
    ++i;
    if (!utf8_.empty()) {
      utf8_ += static_cast<char>(c);
      const auto lead = static_cast<unsigned char>(utf8_[0]);
      const std::size_t want = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 4;
      if (utf8_.size() == want) put(std::exchange(utf8_, {}));
      continue;
    }
    // The PC font (SGR 11) shows the other control codes as their glyphs.
    if (pcFont_ && c < 0x20 && c != 0x07 && c != 0x08 && c != 0x0A && c != 0x0D && c != 0x0E &&
        c != 0x0F) {
      put(cp437::utf8(cp437::toUnicode(c)));
      continue;
    }
    switch (c) {
      case 0x07: ++bells; continue;
      case 0x0E: shifted_ = true; continue;
      case 0x0F: shifted_ = false; continue;
      case '\b':
        column_ = std::max(1, column_ - 1);
        pendingWrap_ = false;
        continue;
      case '\r':
        column_ = 1;
        pendingWrap_ = false;
        continue;
      case '\n':
        lineFeed();
        pendingWrap_ = false;
        continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      unknown.push_back("control " + std::to_string(c));
      continue;
    }
    const char set = shifted_ ? g1_ : g0_;
    if (options_.codePage437) {
      put(cp437::utf8(cp437::toUnicode(c)));
    } else if (pcFont_ && c >= 0x80) {
      put(cp437::utf8(cp437::toUnicode(c)));
    } else if (c < 0x80) {
      put(set == '0' ? decGraphicsGlyph(static_cast<char>(c))
                     : std::string(1, static_cast<char>(c)));
    } else if ((c & 0xC0) == 0xC0) {
      utf8_ = std::string(1, static_cast<char>(c));
    } else {
      unknown.push_back("stray byte " + std::to_string(c));
    }
  }
}

}  // namespace crform::testing
